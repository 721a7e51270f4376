// The desktop session's end: registers with the session manager (org.gnome.SessionManager
// on the session bus, when there is a bus) and runs `on_end` when the session ends, so a
// logout takes the same safe close path as the close box. Without a bus or a session
// manager this does nothing; the SIGTERM that ends every process at logout is handled by
// SafeClose either way.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ferrolith::gtk {

class SessionEndWatch {
public:
    SessionEndWatch(const std::string& app_id, std::function<void()> on_end);
    ~SessionEndWatch();
    SessionEndWatch(const SessionEndWatch&) = delete;
    SessionEndWatch& operator=(const SessionEndWatch&) = delete;

    // Tells the session manager the program is ready to end (after storage is committed).
    void acknowledge_end();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace ferrolith::gtk
