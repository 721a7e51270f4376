/*
 * Turns the body of one agent request into the body of its answer. answer reads the type byte and
 * passes the same reader, now just past it, to the function for that type; malformed input,
 * leftover bytes and other types give a failure message. The state shared between requests is
 * ConnectionState::forwarded, set by extension and read by signature, so a caller has to pass the
 * same object for the whole connection. key_comment stands apart and prepares the text that
 * identities sends.
 */
#include "ssh/agent_protocol.h"

#include "lib/printable.h"
#include "ssh/signing.h"
#include "ssh/wire.h"

namespace ferrolith::cli::ssh {

namespace {

constexpr std::string_view kSessionBind = "session-bind@openssh.com";

SecureBytes single(std::uint8_t type) {
    return SecureBytes{type};
}

// A forwarded connection still gets this list, since forwarded is consulted for signatures alone.
// The count has to match the pairs of blob and comment that follow, because the reader has no
// other end mark.
SecureBytes identities(const std::vector<ServedKey>& keys) {
    WireWriter out;
    out.byte(kIdentitiesAnswer);
    out.uint32(static_cast<std::uint32_t>(keys.size()));
    for (const ServedKey& k : keys) {
        out.string(k.key.public_blob);
        out.string(k.comment);
    }
    return out.take();
}

SecureBytes signature(const std::vector<ServedKey>& keys, const ConnectionState& state,
                      WireReader& r) {
    auto blob = r.string();
    auto data = r.string();
    auto flags = r.uint32();
    // All three parts must be present with nothing after them. The forwarded test comes before the
    // key search, so the refusal is the same whether or not the key is held.
    if (!blob || !data || !flags || r.remaining() != 0 || state.forwarded) return single(kFailure);
    for (const ServedKey& k : keys) {
        // Keys are matched by their exact public blob. The first match decides: if signing with it
        // fails, no later entry is tried.
        if (k.key.public_blob != *blob) continue;
        std::optional<SecureBytes> sig = sign(k.key, *data, *flags);
        if (!sig) return single(kFailure);
        WireWriter out;
        out.byte(kSignResponse);
        out.string(as_view(*sig));
        return out.take();
    }
    return single(kFailure);
}

// OpenSSH tells the agent which host a connection is for, and whether the connection was
// forwarded to that host. The claim can only ever take signatures away, so it is recorded
// as sent; a forwarded connection stays forwarded.
SecureBytes extension(ConnectionState& state, WireReader& r) {
    auto name = r.string();
    if (!name || *name != kSessionBind) return single(kFailure);
    // These strings are read so that the reader reaches the forwarding byte and the message is
    // known to be complete; their content is not used.
    auto host_key = r.string();
    auto session_id = r.string();
    auto host_signature = r.string();
    auto forwarding = r.byte();
    if (!host_key || !session_id || !host_signature || !forwarding || r.remaining() != 0) {
        return single(kFailure);
    }
    if (*forwarding != 0) state.forwarded = true;
    return single(kSuccess);
}

}  // namespace

SecureBytes answer(const std::vector<ServedKey>& keys, ConnectionState& state,
                   std::string_view request) {
    WireReader r(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    std::optional<std::uint8_t> type = r.byte();
    if (!type) return single(kFailure);
    switch (*type) {
        case kRequestIdentities:
            // This request consists of its type byte alone, so a body of two bytes is refused.
            return r.remaining() == 0 ? identities(keys) : single(kFailure);
        case kSignRequest:
            return signature(keys, state, r);
        case kExtension:
            return extension(state, r);
        default:
            return single(kFailure);
    }
}

std::string key_comment(std::string_view item_name) {
    std::string line = printable(item_name, 200);
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // This indexes without a bounds check, so each condition below tests the remaining length
        // first. The unsigned cast is needed because a signed char holding 0xe2 is negative and
        // would not equal it.
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(line[i + k]); };
        // U+061C arabic letter mark
        if (i + 1 < line.size() && b(0) == 0xd8 && b(1) == 0x9c) {
            out.push_back('?');
            i += 1;
            continue;
        }
        // These characters take three bytes in UTF-8. U+202E is e2 80 ae, so it falls in the a8 to
        // ae range and becomes a single '?'; adding 2 here plus the loop's own step moves past all
        // three bytes.
        if (i + 2 < line.size() && b(0) == 0xe2 &&
            // U+200E..U+200F marks, U+2028..U+202E separators, embeddings and overrides
            ((b(1) == 0x80 && ((b(2) >= 0x8e && b(2) <= 0x8f) || (b(2) >= 0xa8 && b(2) <= 0xae))) ||
             // U+2066..U+2069 isolates
             (b(1) == 0x81 && b(2) >= 0xa6 && b(2) <= 0xa9))) {
            out.push_back('?');
            i += 2;
            continue;
        }
        // Other bytes are copied one by one, which leaves other multi-byte characters whole.
        out.push_back(line[i]);
    }
    return out;
}

}  // namespace ferrolith::cli::ssh
