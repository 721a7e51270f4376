/*
 * Lets one launch own a profile through a file lock and lets later launches ask that owner to show
 * its window. claim_profile alternates between trying the lock and sending a request over a Unix
 * socket in the data folder, until it wins, is answered or runs out of time. The winner passes the
 * locked descriptor to an InstanceOwner, whose listen binds the socket; from there on_incoming
 * starts a read and on_read calls the stored callback and sends its answer back. The socket file
 * is removed only while the lock is held, so a launch cannot delete another owner's socket.
 */
#include "platform/gtk/single_instance.h"

#include "platform/gtk/gobject_ptr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ferrolith::gtk {

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr size_t kMaxMessage = 256;
constexpr gint64 kHandOverLimitUs = 10 * G_USEC_PER_SEC;

// The socket's address through the folder's descriptor: always short enough for
// sockaddr_un, however deep the data folder lies.
std::string socket_address(int dir_fd) {
    // Descriptor 7 gives "/proc/self/fd/7/instance.sock", 29 characters whatever the folder's own
    // path is. The address works only while dir_fd stays open.
    return "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kSocketName;
}

// A start-up notification id is printable ASCII without spaces; anything else is dropped.
std::string clean_startup_id(std::string_view id) {
    // With 200 characters at most, "present ", the id and the line break come to 209 bytes, which
    // fits the owner's 255-byte read.
    if (id.size() > 200) return "";
    // One unsuitable character drops the whole id. Line breaks are among them, so an id cannot end
    // the one-line message early.
    for (char c : id)
        if (c < 0x21 || c > 0x7e) return "";
    return std::string(id);
}

// Only Presented ends the wait in claim_profile; the other two lead to another try at the lock.
enum class HandOver { Presented, OwnerClosing, NoAnswer };

// One hand-over attempt: "present <id>\n" out, "ok\n" or "closing\n" back.
HandOver ask_owner(int dir_fd, const std::string& startup_id) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandOver::NoAnswer;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket_address(dir_fd);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    HandOver result = HandOver::NoAnswer;
    const std::string message = "present " + startup_id + "\n";
    // Connecting fails while the owner has not bound its socket yet; the result then stays
    // NoAnswer and the caller tries again.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size())) {
        pollfd p{fd, POLLIN, 0};
        char reply[16] = {};
        // The wait is limited to 5 s. Reading one byte less than the zeroed array holds keeps the
        // reply terminated for strcmp.
        if (poll(&p, 1, 5000) == 1 && read(fd, reply, sizeof reply - 1) > 0) {
            if (std::strcmp(reply, "ok\n") == 0)
                result = HandOver::Presented;
            else if (std::strcmp(reply, "closing\n") == 0)
                result = HandOver::OwnerClosing;
        }
    }
    close(fd);
    return result;
}

}  // namespace

InstanceClaim claim_profile(const std::string& data_dir, const std::string& startup_id) {
    const int dir_fd = open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) throw std::runtime_error("cannot open the data folder " + data_dir);
    // The file's existence means nothing, only the lock on it does: the kernel drops that when the
    // descriptor closes, even after a crash. O_CLOEXEC keeps programs started from here from
    // holding the lock on.
    const int lock_fd = openat(dir_fd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) {
        close(dir_fd);
        throw std::runtime_error("cannot create the profile lock in " + data_dir);
    }
    const std::string id = clean_startup_id(startup_id);
    // The owner may be starting (no socket yet) or closing (committing storage): try again
    // until the profile is free or the owner answers.
    const gint64 deadline = g_get_monotonic_time() + kHandOverLimitUs;
    for (;;) {
        if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            // The owner opens the folder again for itself, so only the lock's descriptor is handed
            // over.
            close(dir_fd);
            return {std::make_unique<InstanceOwner>(lock_fd, data_dir)};
        }
        // EWOULDBLOCK means another launch holds the lock. Errors other than these two would not
        // pass with waiting, so they end the loop at once.
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (ask_owner(dir_fd, id) == HandOver::Presented) {
            close(lock_fd);
            close(dir_fd);
            return {};
        }
        // Checked after an attempt, so the owner is asked at least once; an attempt begun just
        // before the 10 s limit can still spend 5 s waiting for its reply.
        if (g_get_monotonic_time() > deadline) break;
        g_usleep(50 * 1000);
    }
    close(lock_fd);
    close(dir_fd);
    throw std::runtime_error("another window holds this profile and does not answer");
}

// Takes over lock_fd, which must already be locked. If the folder cannot be opened, the profile is
// still owned and only listen does nothing.
InstanceOwner::InstanceOwner(int lock_fd, std::string socket_dir) : lock_fd_(lock_fd) {
    dir_fd_ = open(socket_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A socket left by an owner that crashed; the lock proves nobody listens on it.
    if (dir_fd_ >= 0) unlinkat(dir_fd_, kSocketName, 0);
}

InstanceOwner::~InstanceOwner() {
    if (service_) {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_signal_handlers_disconnect_by_data(service_, this);
        g_object_unref(service_);
    }
    if (dir_fd_ >= 0) {
        // Must happen before the lock is released: a waiting launch could otherwise take the
        // profile, bind its own socket and have it deleted here.
        unlinkat(dir_fd_, kSocketName, 0);
        close(dir_fd_);
    }
    close(lock_fd_);  // releases the profile
}

void InstanceOwner::listen(std::function<bool(const std::string&)> present) {
    if (dir_fd_ < 0) return;  // later launches then wait and report that nobody answers
    // Stored before the service starts, because on_read calls it without checking that it is set.
    present_ = std::move(present);
    const std::string path = socket_address(dir_fd_);
    GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(path.c_str()));
    service_ = g_socket_service_new();
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address.get(),
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                       nullptr, &error)) {
        const GErrorPtr owned(error);
        g_printerr("cannot listen for later launches: %s\n", owned->message);
        return;
    }
    g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
    g_socket_service_start(service_);
}

// One later launch, read without blocking the window.
struct HandOverRequest {
    InstanceOwner* owner;
    // This reference keeps the connection open after on_incoming has returned, while the read is
    // still pending.
    GObjectPtr<GSocketConnection> connection;
    char buffer[kMaxMessage];
};

gboolean InstanceOwner::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                    gpointer self) {
    auto* request = new HandOverRequest{
        static_cast<InstanceOwner*>(self), GObjectPtr<GSocketConnection>::ref(connection), {}};
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    g_input_stream_read_async(in, request->buffer, sizeof request->buffer - 1, G_PRIORITY_DEFAULT,
                              nullptr, on_read, request);
    return TRUE;
}

void InstanceOwner::on_read(GObject* stream, GAsyncResult* result, gpointer data) {
    // Frees the request on every return path. A malformed message thus gets no reply, which the
    // asking launch treats as NoAnswer.
    std::unique_ptr<HandOverRequest> request(static_cast<HandOverRequest*>(data));
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
    if (n <= 0) return;
    const std::string_view message(request->buffer, static_cast<size_t>(n));
    if (!message.starts_with("present ")) return;
    std::string_view id = message.substr(8);
    // "present abc\n" yields "abc" and "present \n" an empty id; without a line break the rest of
    // the message is taken.
    id = id.substr(0, id.find('\n'));
    const bool presented = request->owner->present_(clean_startup_id(id));
    const char* reply = presented ? "ok\n" : "closing\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(request->connection.get()));
    g_output_stream_write_all(out, reply, std::strlen(reply), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(request->connection.get()), nullptr, nullptr);
}

}  // namespace ferrolith::gtk
