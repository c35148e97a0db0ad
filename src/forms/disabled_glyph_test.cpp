#include "forms/disabled_glyph.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

constexpr Rgb kPink{255, 0, 255};   // the transparent colour (bottom-left pixel)
constexpr Rgb kDark{0, 0, 128};     // R + G + B < 384
constexpr Rgb kLight{200, 200, 0};  // R + G + B >= 384
const Rgb kFace = ColorToRgb(kClBtnFace);
const Rgb kHighlight = ColorToRgb(kClBtnHighlight);
const Rgb kShadow = ColorToRgb(kClBtnShadow);

// A 7 x 7 glyph: a 5 x 5 light square on the transparent colour. Its edge touches the
// transparent colour; its 3 x 3 inside does not.
TBitmap Glyph() {
  TBitmap glyph(7, 7, kPink);
  for (int y = 1; y <= 5; ++y) {
    for (int x = 1; x <= 5; ++x) glyph.SetPixel(x, y, kLight);
  }
  return glyph;
}

TEST(DisabledGlyphTest, ShapeIsDarkPixelsAndLightPixelsTouchingTheTransparentColour) {
  TBitmap glyph = Glyph();
  TBitmap with_dark = glyph;
  with_dark.SetPixel(3, 3, kDark);

  const TBitmap light = CreateDisabledBitmap(&glyph);
  ASSERT_EQ(light.Width(), 7);
  EXPECT_EQ(light.Pixel(3, 3), kFace);  // a light pixel with no transparent neighbour disappears
  EXPECT_EQ(light.Pixel(1, 1), kShadow);
  EXPECT_EQ(light.Pixel(5, 3), kShadow);
  EXPECT_EQ(light.Pixel(0, 0), kFace);       // transparent pixels never belong to the shape
  EXPECT_EQ(light.Pixel(2, 2), kHighlight);  // the shape's highlight, one pixel right and down
  EXPECT_EQ(light.Pixel(6, 6), kHighlight);
  EXPECT_EQ(light.Pixel(6, 3), kHighlight);
  EXPECT_EQ(CreateDisabledBitmap(&with_dark).Pixel(3, 3), kShadow);  // dark pixels always do

  // A pixel of exactly the transparent colour inside the shape stays out of it, and makes its
  // light neighbours part of the shape.
  TBitmap hole = Glyph();
  hole.SetPixel(3, 3, kPink);
  const TBitmap holed = CreateDisabledBitmap(&hole);
  EXPECT_EQ(holed.Pixel(3, 3), kFace);
  EXPECT_EQ(holed.Pixel(3, 2), kShadow);
  EXPECT_EQ(holed.Pixel(4, 3), kShadow);

  // Shadow over highlight; edges clamp.
  TBitmap corner(2, 2, kPink);
  corner.SetPixel(0, 0, kLight);
  corner.SetPixel(1, 0, kLight);
  const TBitmap edge = CreateDisabledBitmap(&corner);
  EXPECT_EQ(edge.Pixel(1, 0), kShadow);
  EXPECT_EQ(edge.Pixel(1, 1), kHighlight);
  EXPECT_EQ(edge.Pixel(0, 1), kFace);

  EXPECT_TRUE(CreateDisabledBitmap(nullptr).Empty());
}

TEST(DisabledGlyphTest, AddDisabledGlyphPutsTheDisabledImageBesideTheGlyph) {
  TBitmap glyph = Glyph();
  const TBitmap original = glyph;
  const TBitmap disabled = CreateDisabledBitmap(&glyph);
  AddDisabledGlyph(&glyph);
  ASSERT_EQ(glyph.Width(), 14);
  ASSERT_EQ(glyph.Height(), 7);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(glyph.Pixel(x, y), original.Pixel(x, y));
      EXPECT_EQ(glyph.Pixel(x + 7, y), disabled.Pixel(x, y));
    }
  }
  AddDisabledGlyph(nullptr);  // nothing to do
}

}  // namespace
}  // namespace tessary
