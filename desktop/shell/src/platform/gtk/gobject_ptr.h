// Owning holders for GLib/GObject references: one release per holder, on destruction.
#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>

#include <memory>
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
    // Takes a newly created widget or other initially floating object: sinks the floating
    // reference so this holder owns it.
    static GObjectPtr sink(T* floating) {
        if (floating) g_object_ref_sink(floating);
        return GObjectPtr(floating);
    }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A top-level window: GTK keeps one reference in its list of toplevels until the window is
// destroyed, so the holder destroys it and then drops its own reference.
class WindowPtr {
public:
    WindowPtr() = default;
    explicit WindowPtr(GtkWidget* window) : p_(GObjectPtr<GtkWidget>::ref(window)) {}
    WindowPtr(WindowPtr&&) noexcept = default;
    WindowPtr& operator=(WindowPtr&& o) noexcept {
        reset();
        p_ = std::move(o.p_);
        return *this;
    }
    ~WindowPtr() { reset(); }
    void reset() {
        if (p_) gtk_widget_destroy(p_.get());
        p_ = {};
    }
    GtkWidget* get() const { return p_.get(); }
    explicit operator bool() const { return static_cast<bool>(p_); }

private:
    GObjectPtr<GtkWidget> p_;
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
struct GDirDeleter {
    void operator()(GDir* p) const { g_dir_close(p); }
};
using GChars = std::unique_ptr<gchar, GCharsDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GDirPtr = std::unique_ptr<GDir, GDirDeleter>;

}  // namespace ferrolith::gtk
