// The accessibility bridge stays on whenever an accessibility bus can be reached.
#include "lib/accessibility_bus.h"

#include <gtest/gtest.h>

using namespace ferrolith;

namespace {

TEST(AccessibilityBus, BridgeIsSkippedOnlyWhenNoBusCanBeReached) {
    // The flags fill BusSurroundings by position, so reordering its fields would change what the
    // rows mean. A single true flag is enough to keep the function from asking for a skip, and the
    // user's own NO_AT_BRIDGE counts as one.
    const struct {
        const char* name;
        BusSurroundings s;
        bool skip;
    } cases[] = {
        {"no bus at all", {false, false, false, false}, true},
        {"session bus address", {true, false, false, false}, false},
        {"runtime bus socket", {false, true, false, false}, false},
        {"explicit accessibility bus", {false, false, true, false}, false},
        {"user's own NO_AT_BRIDGE", {false, false, false, true}, false},
        {"everything", {true, true, true, true}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(skip_accessibility_bridge(c.s), c.skip) << c.name;
}

}  // namespace
