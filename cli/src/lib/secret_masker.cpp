#include "lib/secret_masker.h"

#include <algorithm>

namespace ferrolith::cli {

SecretMasker::SecretMasker(std::vector<SecureString> secrets) {
    for (SecureString& s : secrets) {
        if (s.empty()) continue;
        first_byte_[static_cast<unsigned char>(s[0])] = true;
        secrets_.push_back(std::move(s));
    }
    std::sort(secrets_.begin(), secrets_.end(),
              [](const SecureString& a, const SecureString& b) { return a.size() > b.size(); });
}

SecureString SecretMasker::feed(std::string_view chunk) {
    return scan(chunk, false);
}

SecureString SecretMasker::finish() {
    return scan({}, true);
}

SecureString SecretMasker::scan(std::string_view chunk, bool at_end) {
    SecureString buffer = std::move(pending_);
    pending_.clear();
    buffer.append(chunk.data(), chunk.size());
    SecureString out;
    out.reserve(buffer.size());
    std::size_t i = 0;
    while (i < buffer.size()) {
        if (!first_byte_[static_cast<unsigned char>(buffer[i])]) {
            out.push_back(buffer[i++]);
            continue;
        }
        std::string_view rest(buffer.data() + i, buffer.size() - i);
        bool concealed = false;
        for (const SecureString& secret : secrets_) {
            if (rest.size() >= secret.size()) {
                if (rest.compare(0, secret.size(), secret) == 0) {
                    out.append(kConcealed);
                    i += secret.size();
                    concealed = true;
                    break;
                }
            } else if (!at_end && std::string_view(secret).compare(0, rest.size(), rest) == 0) {
                // The stream so far ends inside what may become this secret: wait for more.
                pending_.assign(rest.data(), rest.size());
                return out;
            }
        }
        if (!concealed) out.push_back(buffer[i++]);
    }
    return out;
}

}  // namespace ferrolith::cli
