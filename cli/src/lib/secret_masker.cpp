#include "lib/secret_masker.h"

#include <algorithm>

namespace ferrolith::cli {

SecretMasker::SecretMasker(std::vector<SecureString> secrets) {
    for (SecureString& s : secrets) {
        if (s.empty()) continue;
        first_byte_[static_cast<unsigned char>(s[0])] = true;
        secrets_.push_back(std::move(s));
    }
    // Longest first, so the first secret that fits at a position in scan is also the longest
    // there.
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
    const std::size_t size = buffer.size();
    std::string_view text(buffer);

    // Every match, as the longest secret found at each start; and where the undecided tail
    // begins (a start where a secret may still complete with the next read).
    struct Span {
        std::size_t begin, end;
    };
    std::vector<Span> matches;
    const bool continuing = carried_ > 0;
    if (continuing) matches.push_back({0, carried_});
    std::size_t hold = size;
    for (std::size_t i = 0; i < size && hold == size; ++i) {
        if (!first_byte_[static_cast<unsigned char>(text[i])]) continue;
        std::string_view rest = text.substr(i);
        for (const SecureString& secret : secrets_) {
            if (rest.size() >= secret.size()) {
                if (rest.compare(0, secret.size(), secret) == 0) {
                    matches.push_back({i, i + secret.size()});
                    break;
                }
            } else if (!at_end && std::string_view(secret).compare(0, rest.size(), rest) == 0) {
                hold = i;
                break;
            }
        }
    }

    SecureString out;
    out.reserve(hold);
    std::size_t written = 0;
    carried_ = 0;
    for (std::size_t m = 0; m < matches.size();) {
        std::size_t begin = matches[m].begin;
        std::size_t end = matches[m].end;
        bool continued = continuing && m == 0;
        for (++m; m < matches.size() && matches[m].begin < end; ++m)
            end = std::max(end, matches[m].end);
        // A run carried over from the last read stays concealed even when the whole buffer is
        // still undecided (hold 0): dropping it would show bytes already promised hidden.
        if (begin >= hold && !continued) break;
        out.append(text.substr(written, begin - written));
        if (!continued) out.append(kConcealed);
        if (end > hold) {
            // The run reaches into the held tail: the rest of it is known to be concealed.
            carried_ = end - hold;
            written = hold;
            break;
        }
        written = end;
    }
    if (written < hold) out.append(text.substr(written, hold - written));
    pending_.assign(text.substr(hold).data(), size - hold);
    return out;
}

}  // namespace ferrolith::cli
