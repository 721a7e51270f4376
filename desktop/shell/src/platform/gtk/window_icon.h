#pragma once

#include <span>

namespace ferrolith::gtk {

// The application icon artwork at 32 × 32 pixels, as PNG bytes.
std::span<const unsigned char> window_icon_png();

}  // namespace ferrolith::gtk
