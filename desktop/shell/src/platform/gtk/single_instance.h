// One running window per profile. A lock on a file in the data folder decides which launch
// owns the profile; a later launch on the same profile hands over to it through a socket in
// that folder, and the running window comes to the front. Launches on other profiles (other
// data folders) do not see each other.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace ferrolith::gtk {

class InstanceOwner;

struct InstanceClaim {
    // Set when this launch owns the profile; empty when it handed over to the running one.
    std::unique_ptr<InstanceOwner> owner;
};

// Claims the profile in `data_dir` (created beforehand, mode 0700). When another launch
// owns it, asks that one to present its window (passing `startup_id`, the launcher's
// start-up notification id, when there is one) and returns an empty claim. Throws
// std::runtime_error when neither works (for example, the owner never answers).
InstanceClaim claim_profile(const std::string& data_dir, const std::string& startup_id);

class InstanceOwner {
public:
    explicit InstanceOwner(int lock_fd, std::string socket_dir);
    ~InstanceOwner();
    InstanceOwner(const InstanceOwner&) = delete;
    InstanceOwner& operator=(const InstanceOwner&) = delete;

    // Starts answering later launches; `present` runs on the main loop for each, with the
    // start-up id that launch passed (may be empty), and returns false when this window is
    // closing (the later launch then waits for the profile to be free and opens its own).
    void listen(std::function<bool(const std::string& startup_id)> present);

private:
    static gboolean on_incoming(GSocketService*, GSocketConnection*, GObject*, gpointer self);
    static void on_read(GObject* stream, GAsyncResult* result, gpointer request);
    friend struct HandOverRequest;

    int lock_fd_;
    int dir_fd_ = -1;
    std::string socket_path_;
    GSocketService* service_ = nullptr;
    std::function<bool(const std::string&)> present_;
};

}  // namespace ferrolith::gtk
