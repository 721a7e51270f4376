// The key under which limits count a client. An IPv4 address counts alone; an IPv6 client
// is counted by its /64, because one subscriber usually holds a whole /64 and could
// otherwise take a fresh address for every attempt.
#pragma once

#include <string>
#include <string_view>

namespace ferrolith {

// "203.0.113.5" stays itself; "2001:db8:1:2:3:4:5:6" becomes "2001:db8:1:2::/64";
// "::ffff:203.0.113.5" becomes "203.0.113.5". Anything that is not an address (a name from
// a forwarded header, say) is kept as given, cut to 64 bytes.
std::string address_key(std::string_view address);

}  // namespace ferrolith
