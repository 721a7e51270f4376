// SSH keys as the agent reads and serves them: every format against keys made by ssh-keygen,
// the requests it refuses, and comments that cannot rewrite a terminal line.
#include "ssh/agent_protocol.h"
#include "ssh/wire.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

using namespace ferrolith::cli;
using namespace ferrolith::cli::ssh;

namespace {

// Loads key files from the fixture folder and drives the agent code in memory, with no socket. The
// key tests compare load_private_key with the matching ".pub" files and check the message for each
// key it refuses. The protocol tests build request bodies with WireWriter, pass them to answer
// with a list of served keys and a ConnectionState, and read the reply bytes. That state carries
// over from one request to the next, so the order of calls matters in the forwarding test. The
// last test covers the comment made from a key's name.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(FERROLITH_SSH_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The key blob of a ".pub" line: its second field, base64-decoded.
std::string public_blob(const std::string& name) {
    std::istringstream line(fixture(name + ".pub"));
    std::string type, b64;
    // Reading by whitespace takes the type and the base64 text and leaves any comment after them
    // unread.
    line >> type >> b64;
    std::string out(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    // EVP_DecodeBlock counts three bytes for each four characters, padding included, so one byte
    // is taken off for each "=". A P-256 blob of 140 characters with one "=" decodes to 105 bytes
    // and is cut to 104. Without this the blob would end in extra zero bytes and match no key.
    out.resize(static_cast<std::size_t>(n) - std::count(b64.begin(), b64.end(), '='));
    return out;
}

// Writes the type byte, then each part with its length in front. No outer length is added, because
// answer takes the bare message body. The result is copied into a string before the writer, which
// owns the bytes, goes away.
std::string request(std::initializer_list<std::string> parts, std::uint8_t type) {
    WireWriter w;
    w.byte(type);
    for (const auto& p : parts) w.string(p);
    return std::string(as_view(w.bytes()));
}

// The order is fixed: key blob, data, then flags as a plain uint32. For an RSA key, flags of 0 ask
// for the old SHA-1 signature.
std::string sign_request(const std::string& blob, const std::string& data, std::uint32_t flags) {
    WireWriter w;
    w.byte(kSignRequest);
    w.string(blob);
    w.string(data);
    w.uint32(flags);
    return std::string(as_view(w.bytes()));
}

// Returns a value, so ASSERT, which needs a void function, cannot be used here. Name only fixtures
// that load, since the key is moved straight out of the result.
ServedKey served(const std::string& name) {
    KeyLoad load = load_private_key(fixture(name));
    EXPECT_TRUE(load.key) << name << ": " << load.problem;
    return {std::move(*load.key), name};
}

}  // namespace

TEST(SshKeys, ReadsEveryFormatToThePublicKeySshKeygenWrote) {
    // The suffixes mark other encodings of a key type: PKCS#8, SEC1 and PKCS#1. Each file needs
    // its own ".pub" beside it, because the blob is looked up under the same name.
    struct Case {
        const char* file;
        const char* algorithm;
    } cases[] = {
        {"ed25519", "ssh-ed25519"},
        {"ed25519-pkcs8", "ssh-ed25519"},
        {"ecdsa-p256", "ecdsa-sha2-nistp256"},
        {"ecdsa-p256-sec1", "ecdsa-sha2-nistp256"},
        {"ecdsa-p384", "ecdsa-sha2-nistp384"},
        {"ecdsa-p384-pkcs8", "ecdsa-sha2-nistp384"},
        {"ecdsa-p521", "ecdsa-sha2-nistp521"},
        {"rsa-2048", "ssh-rsa"},
        {"rsa-2048-pkcs1", "ssh-rsa"},
    };
    for (const Case& c : cases) {
        KeyLoad load = load_private_key(fixture(c.file));
        ASSERT_TRUE(load.key) << c.file << ": " << load.problem;
        EXPECT_EQ(load.key->algorithm, c.algorithm) << c.file;
        // Comparing the whole blob shows that the numbers were read correctly, not just that the
        // key type was recognised.
        EXPECT_EQ(load.key->public_blob, public_blob(c.file)) << c.file;
    }
}

TEST(SshKeys, ExplainsEveryKeyItCannotServe) {
    std::string ed = fixture("ed25519");
    std::string flipped = ed;
    // Changes one bit of one character and keeps the length and the header lines as they were, so
    // the damage can be found only by reading the content.
    flipped[flipped.find("AAAA") + 120] ^= 1;  // inside the private section
    struct Case {
        const char* what;
        std::string text;
        bool protected_key;
        // A fragment to look for in the message, not the whole of it, so the wording around it may
        // change.
        const char* problem;
    } cases[] = {
        {"passphrase", fixture("ed25519-protected"), true, "passphrase"},
        {"short RSA", fixture("rsa-1024"), false, "fewer than 2048 bits"},
        {"empty", "  \n", false, "no private key"},
        {"public key pasted", fixture("ed25519.pub"), false, "neither"},
        {"cut short", ed.substr(0, ed.size() / 2), false, "cannot be read"},
        {"changed byte", flipped, false, ""},
        {"too long", std::string(kMaxKeyText + 1, 'A'), false, "longer"},
    };
    for (const Case& c : cases) {
        KeyLoad load = load_private_key(c.text);
        EXPECT_FALSE(load.key) << c.what;
        // The flag must be set for the protected key alone; any other refusal that set it would
        // wrongly point the user to a passphrase.
        EXPECT_EQ(load.passphrase_protected, c.protected_key) << c.what;
        EXPECT_NE(load.problem.find(c.problem), std::string::npos)
            << c.what << ": " << load.problem;
        // The message must not quote the key text, and a PEM header in it would be the sign of
        // that.
        EXPECT_EQ(load.problem.find("BEGIN"), std::string::npos) << c.what;
    }
}

TEST(SshAgentProtocol, RefusesEverythingButListingAndSigning) {
    std::vector<ServedKey> keys;
    keys.push_back(served("ed25519"));
    keys.push_back(served("rsa-2048"));
    const std::string ed = keys[0].key.public_blob, rsa = keys[1].key.public_blob;
    // The rows go from message types that are not served, through an empty body, to well-known
    // types with bad content. The P-256 key is a valid blob that is not in the list, and the
    // trailing-byte rows show that a request must be used up exactly.
    struct Case {
        const char* what;
        std::string message;
    } cases[] = {
        {"add identity", request({"ssh-ed25519", "x"}, 17)},
        {"add constrained identity", request({"ssh-ed25519", "x"}, 25)},
        {"remove identity", request({ed}, 18)},
        {"remove all", request({}, 19)},
        {"lock", request({"pw"}, 22)},
        {"unlock", request({"pw"}, 23)},
        {"add smartcard key", request({"id", "pin"}, 20)},
        {"unknown extension", request({"query"}, kExtension)},
        {"empty message", ""},
        {"unknown type", request({}, 200)},
        {"sign with a key not served", sign_request(public_blob("ecdsa-p256"), "data", 0)},
        {"RSA signature with SHA-1", sign_request(rsa, "data", 0)},
        {"sign request with trailing bytes", sign_request(ed, "data", 0) + "x"},
        {"identities with trailing bytes", request({"x"}, kRequestIdentities)},
    };
    for (const Case& c : cases) {
        // A new state for each row keeps one message from affecting the answer to the next.
        ConnectionState state;
        // Compares the full reply, so a refusal is exactly one byte and carries no reason.
        EXPECT_EQ(answer(keys, state, c.message), SecureBytes{kFailure}) << c.what;
    }
    ASSERT_EQ(keys.size(), 2u) << "nothing removed";
}

TEST(SshAgentProtocol, SignsUntilTheConnectionIsBoundAsForwarded) {
    std::vector<ServedKey> keys;
    keys.push_back(served("ed25519"));
    ConnectionState state;
    std::string sign = sign_request(keys[0].key.public_blob, "challenge", 0);
    SecureBytes signed_answer = answer(keys, state, sign);
    ASSERT_EQ(signed_answer.at(0), kSignResponse);

    // The signature verifies under the public key.
    WireReader outer(signed_answer.data() + 1, signed_answer.size() - 1);
    // After the type byte comes one string that itself holds two: the algorithm name and the raw
    // signature. The readers return views into signed_answer, which must therefore stay alive and
    // unchanged until the check is done.
    auto sig = outer.string();
    WireReader inner(reinterpret_cast<const std::uint8_t*>(sig->data()), sig->size());
    EXPECT_EQ(inner.string(), "ssh-ed25519");
    auto raw = inner.string();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest is null because Ed25519 takes the message itself, with no separate hash chosen by
    // the caller.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, keys[0].key.pkey.get()), 1);
    // 9 is the length of "challenge", the same text that was put into the sign request.
    EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(raw->data()),
                               raw->size(), reinterpret_cast<const unsigned char*>("challenge"), 9),
              1);
    EVP_MD_CTX_free(ctx);

    // The last byte tells whether the connection is forwarded; the fields before it are the same
    // in each call, so that byte alone decides what follows.
    auto bind = [&](std::uint8_t forwarding) {
        WireWriter w;
        w.byte(kExtension);
        w.string("session-bind@openssh.com");
        w.string("host key");
        w.string("session id");
        w.string("signature");
        w.byte(forwarding);
        return std::string(as_view(w.bytes()));
    };
    EXPECT_EQ(answer(keys, state, bind(0)), SecureBytes{kSuccess});
    EXPECT_EQ(answer(keys, state, sign).at(0), kSignResponse) << "a direct login still signs";
    EXPECT_EQ(answer(keys, state, bind(1)), SecureBytes{kSuccess});
    EXPECT_EQ(answer(keys, state, sign), SecureBytes{kFailure});
    // The bind itself is accepted, but it does not clear the earlier mark. If it did, one more
    // bind message would be enough to make a forwarded connection sign again.
    EXPECT_EQ(answer(keys, state, bind(0)), SecureBytes{kSuccess});
    EXPECT_EQ(answer(keys, state, sign), SecureBytes{kFailure}) << "forwarded stays forwarded";
    // The identities are still listed: ssh on the remote side learns only that none signs.
    EXPECT_EQ(answer(keys, state, request({}, kRequestIdentities)).at(0), kIdentitiesAnswer);
}

TEST(SshAgentProtocol, CommentsCannotRewriteTheTerminal) {
    // One "?" replaces one character, however many bytes it has: the two bytes c2 9b, a control
    // that can start a terminal sequence, give a single mark. Once the escape byte is gone, the
    // "[2J" after it is harmless text and stays. The literal is split before "31m" because a hex
    // escape would otherwise take in the digits 3 and 1.
    struct Case {
        std::string name;
        std::string comment;
    } cases[] = {
        {"deploy key", "deploy key"},
        {"évite ✓", "évite ✓"},
        {"a\nb\x1b[2Jc", "a?b?[2Jc"},
        {"a\xc2\x9b"
         "31m",
         "a?31m"},
        {"key \xe2\x80\xae"
         "gpj.exe",
         "key ?gpj.exe"},
        {"x\xe2\x81\xa6y\xe2\x81\xa9", "x?y?"},
        {"\xe2\x80\x8fz\xd8\x9c", "?z?"},
        {"line\xe2\x80\xa8sep", "line?sep"},
    };
    for (const Case& c : cases) EXPECT_EQ(key_comment(c.name), c.comment) << c.name;
    // A very long name is cut, so a comment cannot fill the screen.
    EXPECT_LE(key_comment(std::string(10000, 'k')).size(), 210u);
}
