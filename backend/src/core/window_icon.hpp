// The 32 x 32 icon set on every window: a dark tile with red brackets and a yellow lens.
#pragma once

#include "core/picture.hpp"

namespace tess {

// 4,096 bytes of RGBA, drawn fresh on each call.
Picture window_icon();

}  // namespace tess
