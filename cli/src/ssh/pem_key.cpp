// PEM private keys as OpenSSL reads them: PKCS#8 ("PRIVATE KEY"), PKCS#1 RSA and SEC1 EC.
// The passphrase callback never answers, so an encrypted key is reported, never prompted for.
#include "ssh/ssh_key.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

namespace ferrolith::cli::ssh {

namespace {

int refuse_passphrase(char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    return -1;
}

}  // namespace

KeyLoad load_pem_key(std::string_view text) {
    KeyLoad out;
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (bio == nullptr) {
        out.problem = "its private key cannot be read";
        return out;
    }
    bool asked = false;
    Pkey pkey(PEM_read_bio_PrivateKey(bio, nullptr, refuse_passphrase, &asked));
    BIO_free(bio);
    bool encrypted_header = text.find("ENCRYPTED") != std::string_view::npos;
    if (!pkey) {
        out.passphrase_protected = asked || encrypted_header;
        out.problem = out.passphrase_protected
                          ? "its private key is protected by a passphrase"
                          : "its private key is neither an OpenSSH nor a PEM private key";
        return out;
    }
    out.key = describe_key(std::move(pkey), &out.problem);
    return out;
}

}  // namespace ferrolith::cli::ssh
