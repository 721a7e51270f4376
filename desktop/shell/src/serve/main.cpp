// ferrolith-serve <port>: serves the embedded interface on http://127.0.0.1:<port> through
// the desktop program's own request handler (same table, same policy), for browser tests.
// Not part of the installed product.
#include "lib/app_description.h"
#include "lib/request_handler.h"
#include "lib/startup.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferrolith-serve <port>\n");
        return 2;
    }
    char* end = nullptr;
    long port = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) {
        std::fprintf(stderr, "ferrolith-serve: invalid port %s\n", argv[1]);
        return 2;
    }

    const ferrolith::AppDescription description =
        ferrolith::build_description_on_worker(ferrolith::embedded_assets());
    const ferrolith::RequestHandler handler(*description.assets, description.policy);

    httplib::Server server;
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        // The handler decodes escapes itself, so it gets the path as sent.
        std::string raw = req.target.substr(0, req.target.find_first_of("?#"));
        ferrolith::Response r = handler.handle(raw);
        res.status = r.status;
        for (const auto& [name, value] : r.headers) res.set_header(name, value);
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(r.body), r.content_type);
    });
    if (!server.bind_to_port("127.0.0.1", static_cast<int>(port))) {
        std::fprintf(stderr, "ferrolith-serve: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("serving the interface on http://127.0.0.1:%ld\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
