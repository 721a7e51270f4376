// Process start shared by every backend: the description is built on a worker thread with
// an 8 MiB stack, which is joined before any window exists.
#pragma once

#include "lib/app_description.h"

#include <functional>

namespace ferrolith {

inline constexpr const char* kFailurePrefix = "error while running Qorv Vault";

// Builds the description on the worker thread and returns it. On failure prints the
// failure line to stderr and ends the process abnormally.
AppDescription build_description_on_worker(const AssetTable& assets);

// Runs the backend with the description; a thrown error becomes the start-up failure line
// and a non-zero exit status.
int run_application(const AssetTable& assets,
                    const std::function<int(const AppDescription&)>& backend);

}  // namespace ferrolith
