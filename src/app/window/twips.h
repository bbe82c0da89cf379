#pragma once
// The window is laid out in twips, as it was designed, at 15 twips to a pixel.

namespace qor3::window {

constexpr int kTwipsPerPixel = 15;
constexpr int px(int twips) { return twips / kTwipsPerPixel; }

}  // namespace qor3::window
