#pragma once

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quillon {

// Window sizes and positions are kept in twips, as the old program stored them, so its
// Settings.ini stays valid: 15 twips to a pixel at 96 dpi.
inline constexpr int kTwipsPerPixel = 15;

// The nearest whole pixel, never beyond what a widget can take.
inline int twipsToPixels(double twips)
{
    return int(std::lround(std::min(twips / kTwipsPerPixel, double(QWIDGETSIZE_MAX))));
}

inline int pixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

} // namespace quillon
