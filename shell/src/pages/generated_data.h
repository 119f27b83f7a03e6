#pragma once
// Declarations of the tables that the build-time tools in shell/tools/pages
// write (embedded_pages_data.cpp and window_icon_data.cpp in the build tree).

#include <cstddef>
#include <cstdint>

namespace mervo::pages::generated {

struct CompressedPage {
  const char* key;
  const std::uint8_t* data;
  std::size_t size;
};

extern const CompressedPage kPages[];
extern const std::size_t kPageCount;

extern const std::uint32_t kWindowIconWidth;
extern const std::uint32_t kWindowIconHeight;
extern const std::uint8_t kWindowIconRgba[];
extern const std::size_t kWindowIconRgbaSize;

}  // namespace mervo::pages::generated
