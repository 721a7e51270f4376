// Whether GTK's accessibility bridge can find an accessibility bus at start.
#pragma once

namespace ferrolith {

struct BusSurroundings {
    bool session_bus_address_set = false;        // DBUS_SESSION_BUS_ADDRESS
    bool runtime_bus_socket = false;             // $XDG_RUNTIME_DIR/bus exists
    bool accessibility_bus_address_set = false;  // AT_SPI_BUS_ADDRESS
    bool bridge_choice_set = false;              // NO_AT_BRIDGE, the user's own choice
};

// True when the bridge should stay off because it could reach no accessibility bus: that bus
// is started and found through the session bus, so with neither a session bus nor an
// explicit accessibility bus address the bridge would only ask D-Bus to autolaunch a session
// bus (on X11 a `dbus-launch` per attempt, a daemon left behind when it succeeds) and then
// give up. A user's own NO_AT_BRIDGE setting is left as it is.
bool skip_accessibility_bridge(const BusSurroundings& s);

}  // namespace ferrolith
