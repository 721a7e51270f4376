// Differences between WebKitGTK versions and API flavours, in one place.
#pragma once

#include "platform/gtk/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <string>

namespace ferrolith::gtk::compat {

// The 4.x API takes a file URI as a download's destination.
inline void set_download_destination(WebKitDownload* download, const std::string& path) {
    const GChars uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) webkit_download_set_destination(download, uri.get());
}

struct PersistentContext {
    GObjectPtr<WebKitWebsiteDataManager> manager;
    GObjectPtr<WebKitWebContext> context;
};

// Creates the context over a persistent data manager rooted at the given folders.
inline PersistentContext new_persistent_context(const std::string& data_dir,
                                                const std::string& cache_dir) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GObjectPtr<WebKitWebsiteDataManager> manager(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    GObjectPtr<WebKitWebContext> context(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {std::move(manager), std::move(context)};
}

}  // namespace ferrolith::gtk::compat
