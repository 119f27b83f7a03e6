#pragma once

#include <cstdint>
#include <vector>

namespace mervo {

// Straight-alpha RGBA pixels, rows top to bottom, packed.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace mervo
