// Downloads (the export): saved in the user's download folder under a free name, never over
// an existing file. Their mode comes from the process umask, which the shell sets to 077.
#pragma once

#include <webkit2/webkit2.h>

namespace ferrolith::gtk {

void save_downloads_in_download_folder(WebKitWebContext* context);

}  // namespace ferrolith::gtk
