/*
 * Reduces an address to one text per client: IPv6 input is parsed and printed again, so different
 * spellings of one network give one key.
 */
#include "common/address_key.h"

#include <arpa/inet.h>
#include <cstring>

namespace ferrolith {

std::string address_key(std::string_view address) {
    std::string text(address.substr(0, 64));
    // A zone ("fe80::1%eth0") names an interface, not a client.
    if (auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
    char out[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        in_addr v4{};
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        inet_ntop(AF_INET, &v4, out, sizeof out);
        return out;
    }
    // Clearing the last 8 of 16 bytes leaves the /64 prefix: "fe80::1" becomes "fe80::/64".
    std::memset(v6.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &v6, out, sizeof out);
    return std::string(out) + "/64";
}

}  // namespace ferrolith
