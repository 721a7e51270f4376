/*
 * Locates the session's Unix socket, checks the folder that holds it, and moves messages over a
 * connected descriptor. Sending packs the fields into a body and puts the body's length in front;
 * receiving reads that length, bounds it, reads the body and unpacks it with the same field
 * layout. Failures in connecting, sending and receiving come back as -1, false or nothing, while
 * an unsuitable folder throws.
 */
#include "platform/session_socket.h"

#include "common/codec.h"
#include "lib/crypto.h"
#include "lib/errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ferrolith::cli {

namespace {

void put_u32(SecureString& out, std::size_t n) {
    // Highest byte first: 258 is written as 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((n >> shift) & 0xff));
}

std::size_t get_u32(const char* p) {
    std::size_t n = 0;
    // Without the cast, a byte of 0x80 or more could be sign-extended where char is signed and
    // would corrupt the higher bits.
    for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(p[i]);
    return n;
}

bool address_for(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    // A path that fills the whole array is refused too, which leaves room for the terminating zero
    // from the cleared struct.
    if (path.size() >= sizeof addr.sun_path) return false;
    path.copy(addr.sun_path, path.size());
    return true;
}

// Reads exactly `size` bytes before the deadline.
bool read_exact(int fd, char* data, std::size_t size,
                std::chrono::steady_clock::time_point deadline) {
    while (size > 0) {
        // The time left is worked out again on each round, so a peer that trickles single bytes
        // cannot stretch the deadline. Less than a full millisecond counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means the peer closed before the full size arrived.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> session_dir(const EnvLookup& env) {
    std::optional<std::string> runtime = env("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || (*runtime)[0] != '/') return std::nullopt;
    return *runtime + "/ferrolith";
}

std::string session_socket_path(const std::string& dir, const std::string& server,
                                const std::string& account) {
    std::string key = server + "\n" + account;
    SecureBytes digest = sha256(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    std::string name;
    // Half of the digest, 16 bytes or 32 hex digits, keeps the path short, since a socket address
    // holds only a short one.
    codec::hex_encode(digest.data(), std::min<std::size_t>(16, digest.size()), name);
    return dir + "/session-" + name + ".sock";
}

bool is_private_dir(const std::string& dir) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a suitable folder fails the S_ISDIR
    // test.
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

void make_private_dir(const std::string& dir) {
    // An existing entry is no error here; the check below decides whether it can be used, whoever
    // made it.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw VaultError("Could not create the folder " + dir + ".");
    if (!is_private_dir(dir)) {
        throw VaultError("The folder " + dir +
                         " is not a folder of yours closed to other users; refused.");
    }
}

int connect_to(const std::string& path) {
    sockaddr_un addr{};
    if (!address_for(path, addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

SecureString encode_fields(const std::vector<std::string_view>& fields) {
    SecureString body;
    for (std::string_view f : fields) {
        put_u32(body, f.size());
        body.append(f.data(), f.size());
    }
    return body;
}

std::optional<SessionFields> decode_fields(std::string_view body) {
    SessionFields fields;
    while (!body.empty()) {
        // The count is tested before a field is added, so 16 fields pass and a 17th makes the
        // whole body invalid.
        if (body.size() < 4 || fields.size() >= kMaxSessionFields) return std::nullopt;
        std::size_t n = get_u32(body.data());
        body.remove_prefix(4);
        // Compared after the length prefix is removed, so n is held against the bytes that really
        // remain: a field announcing 10 with 6 left is refused.
        if (n > body.size()) return std::nullopt;
        fields.emplace_back(body.data(), n);
        body.remove_prefix(n);
    }
    if (fields.empty()) return std::nullopt;
    return fields;
}

bool send_message(int fd, const std::vector<std::string_view>& fields) {
    SecureString body = encode_fields(fields);
    // The limit covers the body without its 4-byte length, the same measure receive_message
    // applies.
    if (body.size() > kMaxSessionMessage) return false;
    SecureString frame;
    put_u32(frame, body.size());
    frame += body;
    std::string_view rest(frame);
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. A send may take only part of the data, hence the loop.
        ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<SessionFields> receive_message(int fd, int timeout_ms) {
    // One deadline covers both length and body, so the body gets only the time the length left
    // over.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char head[4];
    if (!read_exact(fd, head, sizeof head, deadline)) return std::nullopt;
    std::size_t size = get_u32(head);
    if (size > kMaxSessionMessage) return std::nullopt;
    // Allocated only once the size is known to be within the limit. A size of zero reads nothing,
    // and decode_fields then refuses the empty body.
    SecureString body(size, '\0');
    if (!read_exact(fd, body.data(), size, deadline)) return std::nullopt;
    return decode_fields(body);
}

}  // namespace ferrolith::cli
