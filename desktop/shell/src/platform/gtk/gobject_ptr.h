// Owning holders for GLib/GObject references: one unref per holder, on destruction.
#pragma once

#include <glib-object.h>

#include <utility>

namespace ferrolith::gtk {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    explicit GObjectPtr(T* owned) : p_(owned) {}
    GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
        if (p_) g_object_ref(p_);
    }
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GObjectPtr() {
        if (p_) g_object_unref(p_);
    }

    // Adds a reference to an object the caller does not own.
    static GObjectPtr ref(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Holders for non-GObject GLib values.
struct GCharsDeleter {
    void operator()(gchar* p) const { g_free(p); }
};
struct GBytesDeleter {
    void operator()(GBytes* p) const { g_bytes_unref(p); }
};
struct GErrorDeleter {
    void operator()(GError* p) const { g_error_free(p); }
};

}  // namespace ferrolith::gtk
