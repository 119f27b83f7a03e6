/*
 * Checks the picture build_default_window_icon returns: its size, its clear corners and opaque
 * middle, and the form of its alpha. Each test builds its own icon and asserts that it exists
 * before reading it through pixel_at.
 */
#include <gtest/gtest.h>

#include "pages/embedded_page_store.h"

namespace mervo::pages {
namespace {

struct Pixel {
  std::uint8_t r, g, b, a;
};

// Four bytes a pixel and no padding between rows: in a 32-wide image, (1, 2) starts at byte (2 *
// 32 + 1) * 4 = 260. The caller keeps x and y inside the image.
Pixel pixel_at(const platform::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t offset = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba[offset], image.rgba[offset + 1], image.rgba[offset + 2], image.rgba[offset + 3]};
}

TEST(WindowIconTest, IsThirtyTwoSquareRgba) {
  const auto icon = build_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->rgba.size(), 4096u);
}

TEST(WindowIconTest, TransparentCornersOpaqueCentreDarkMarkOnWhite) {
  const auto icon = build_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  // pixel_at reads without a bounds check, so a wrong size has to stop the test before the loops.
  ASSERT_EQ(icon->rgba.size(), 4096u);

  for (const auto& [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
    EXPECT_EQ(pixel_at(*icon, x, y).a, 0) << x << "," << y;
  }
  int dark = 0;
  int white = 0;
  for (std::uint32_t y = 4; y < 28; ++y) {
    for (std::uint32_t x = 4; x < 28; ++x) {
      const Pixel p = pixel_at(*icon, x, y);
      EXPECT_EQ(p.a, 255) << x << "," << y;
      if (p.r < 64 && p.g < 64 && p.b < 64) ++dark;
      if (p.r == 255 && p.g == 255 && p.b == 255) ++white;
    }
  }
  // The mark is drawn in dark lines on a mostly white square.
  EXPECT_GT(dark, 40);
  EXPECT_GT(white, 200);
}

TEST(WindowIconTest, AlphaIsStraightNotPremultiplied) {
  const auto icon = build_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  // The edge of the white square is partly transparent; straight alpha keeps
  // its colour white there.
  bool saw_partial_white = false;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const Pixel p = pixel_at(*icon, x, y);
      // Premultiplied white at alpha 128 would read 128, 128, 128 and not count here.
      if (p.a > 0 && p.a < 255 && p.r == 255 && p.g == 255 && p.b == 255) saw_partial_white = true;
    }
  }
  EXPECT_TRUE(saw_partial_white);
}

}  // namespace
}  // namespace mervo::pages
