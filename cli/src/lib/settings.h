// Which server and account to use: flags first, then FERROLITH_SERVER / FERROLITH_ACCOUNT, then
// the config file.
#pragma once

#include "lib/arguments.h"

#include <functional>
#include <optional>
#include <string>

namespace ferrolith::cli {

struct Settings {
    std::string server;  // base URL without a trailing "/"
    std::string account;
};

// config_text: the config file's content, when there is one. A UserError when something is
// missing or the server address is not usable.
Settings resolve_settings(const Arguments& args, const EnvLookup& env,
                          const std::optional<std::string>& config_text);

// $XDG_CONFIG_HOME/ferrolith/cli.conf, or ~/.config/ferrolith/cli.conf.
std::optional<std::string> config_path(const EnvLookup& env);
// $XDG_CACHE_HOME/ferrolith, or ~/.cache/ferrolith.
std::optional<std::string> cache_dir(const EnvLookup& env);
// $XDG_STATE_HOME/ferrolith, or ~/.local/state/ferrolith.
std::optional<std::string> state_dir(const EnvLookup& env);

// localhost, 127.0.0.0/8 or [::1], as literal text; a name that merely begins like one is not.
bool is_loopback_host(const std::string& host);
// The host of a URL as written ("[::1]" keeps its brackets).
std::string url_host(const std::string& url);

// http:// only for this machine (the proof would cross the network in the clear), else https://.
std::string checked_server_url(std::string url);

}  // namespace ferrolith::cli
