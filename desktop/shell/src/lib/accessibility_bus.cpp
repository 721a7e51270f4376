/*
 * Decides from four facts about the environment; true only when all are false.
 */
#include "lib/accessibility_bus.h"

namespace ferrolith {

bool skip_accessibility_bridge(const BusSurroundings& s) {
    if (s.bridge_choice_set || s.accessibility_bus_address_set) return false;
    return !s.session_bus_address_set && !s.runtime_bus_socket;
}

}  // namespace ferrolith
