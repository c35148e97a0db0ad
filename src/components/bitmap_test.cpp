/*
 * GoogleTest cases for TBitmap clipping, resizing and transparent colour, and for ColorToRgb.
 */
#include "components/bitmap.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace tessary {
namespace {

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};

TEST(BitmapTest, DrawsClippedAndKeepsPixelsWhenResized) {
  TBitmap canvas(4, 3, kGreen);
  const TBitmap dot(2, 2, kRed);
  // The 2 x 2 dot placed at (3, 2) covers x 3..4 and y 2..3 on a 4 x 3 canvas, and only (3, 2)
  // lies inside.
  canvas.Draw(3, 2, dot);  // only (3, 2) falls inside
  EXPECT_EQ(canvas.Pixel(3, 2), kRed);
  EXPECT_EQ(canvas.Pixel(2, 2), kGreen);
  canvas.SetSize(8, 3);
  EXPECT_EQ(canvas.Pixel(3, 2), kRed);
  // Widening adds black pixels, and x 8 lies outside the new width of 8.
  EXPECT_EQ(canvas.Pixel(7, 0), Rgb{});
  EXPECT_THROW(canvas.Pixel(8, 0), Exception);
}

TEST(BitmapTest, TransparentColourIsTheBottomLeftPixelUnlessSet) {
  TBitmap b(3, 3, kGreen);
  // (0, 2) is the bottom-left corner of a 3 x 3 bitmap.
  b.SetPixel(0, 2, kRed);
  EXPECT_EQ(b.TransparentColor(), kRed);
  b.SetTransparentColor(kGreen);
  EXPECT_EQ(b.TransparentColor(), kGreen);
  EXPECT_EQ(TBitmap().TransparentColor(), Rgb{});
}

TEST(BitmapTest, ColourNumbers) {
  EXPECT_EQ(ColorToRgb(kClRed), kRed);
  EXPECT_EQ(ColorToRgb(0x123456), (Rgb{0x56, 0x34, 0x12}));
  EXPECT_EQ(ColorToRgb(kClBtnFace), (Rgb{192, 192, 192}));
  EXPECT_EQ(ColorToRgb(kClBtnHighlight), (Rgb{255, 255, 255}));
  EXPECT_EQ(ColorToRgb(kClBtnShadow), (Rgb{128, 128, 128}));
}

}  // namespace
}  // namespace tessary
