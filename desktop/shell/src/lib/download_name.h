// Where a download lands: a plain file name in the download folder, never an existing file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolith {

// The file name to save a suggested name under: its last path component, without control
// characters or leading dots, at most 255 bytes (cut on a character boundary, the extension
// kept); "download" when nothing is left.
std::string safe_file_name(std::string_view suggested);

// "<folder>/name.ext", else "name (1).ext", "name (2).ext"…: the first path `taken` says is
// free, or nothing after 9999 tries.
std::optional<std::string> free_download_path(const std::string& folder, std::string_view suggested,
                                              const std::function<bool(const std::string&)>& taken);

}  // namespace ferrolith
