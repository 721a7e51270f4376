// Cross-origin access for the desktop program's web view: listed origins get the CORS
// headers on every answer, errors included, and their preflights are answered; any other
// origin gets none.
#pragma once

#include "http/message.h"

#include <optional>
#include <string>
#include <vector>

namespace ferrolith::http {

class Cors {
public:
    explicit Cors(std::vector<std::string> origins);

    // The answer to a preflight (OPTIONS), whatever its origin; nullopt for other methods.
    std::optional<Response> preflight(const Request& req) const;
    // Adds the headers every answer carries.
    void decorate(const Request& req, Response& res) const;

private:
    bool allowed(std::string_view origin) const;

    std::vector<std::string> origins_;
};

}  // namespace ferrolith::http
