/*
 * Hooks each download the context starts and gives it a destination: look up the folder, search
 * for a free name, assign the path. The handlers share no state, so their user data is null. When
 * the search yields no path, the download is cancelled.
 */
#include "platform/gtk/downloads.h"

#include "lib/download_name.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/gobject_ptr.h"

#include <string>

namespace ferrolith::gtk {

namespace {

std::string download_folder() {
    // GLib owns this string, and it is null when no download folder is configured; a home of
    // /home/u then gives /home/u/Downloads.
    const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (dir && *dir) return dir;
    const GChars fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
    return fallback.get();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const std::string folder = download_folder();
    g_mkdir_with_parents(folder.c_str(), 0700);
    // The existence test follows links and misses a dangling one, so the symlink test keeps that
    // name taken too.
    const auto path =
        free_download_path(folder, suggested ? suggested : "", [](const std::string& p) {
            return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) ||
                   g_file_test(p.c_str(), G_FILE_TEST_IS_SYMLINK);
        });
    if (!path) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // Should the name be taken between the check and the write, WebKit fails the download
    // rather than replace the file.
    webkit_download_set_allow_overwrite(download, FALSE);
    compat::set_download_destination(download, *path);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void save_downloads_in_download_folder(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace ferrolith::gtk
