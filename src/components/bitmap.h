#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "components/persistent.h"

namespace tessary {

// One pixel of a bitmap.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

// The RGB of a colour number: 0x00BBGGRR, or a system colour (high bit set: clBtnFace,
// clBtnShadow, ...) in the classic Windows scheme. clNone and clDefault give black.
Rgb ColorToRgb(int32_t color);

// A bitmap held in memory with 24 bits per pixel: what the glyphs of buttons need. Published:
// Width, Height (read-only; SetSize changes them).
class TBitmap : public TPersistent {
 public:
  TBitmap() = default;
  TBitmap(int width, int height, Rgb fill = {});
  TBitmap(const TBitmap&) = default;
  TBitmap& operator=(const TBitmap&) = default;

  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // New size; pixels inside both sizes keep their colour, new ones are black. Negative sizes
  // count as 0.
  void SetSize(int width, int height);

  // Raises Exception outside the bitmap.
  Rgb Pixel(int x, int y) const;
  void SetPixel(int x, int y, Rgb color);

  void Fill(Rgb color);
  // Copies every pixel of source with source's top-left corner at (x, y); pixels that fall
  // outside this bitmap are dropped.
  void Draw(int x, int y, const TBitmap& source);

  // The colour drawn as transparent: the one set with SetTransparentColor, otherwise the pixel
  // at the bottom-left corner, as buttons take it from their glyphs; black for an empty bitmap.
  Rgb TransparentColor() const;
  void SetTransparentColor(std::optional<Rgb> color) { transparent_ = color; }

 private:
  size_t Offset(int x, int y) const;

  int width_ = 0, height_ = 0;
  std::vector<Rgb> pixels_;  // row by row from the top
  std::optional<Rgb> transparent_;
};

}  // namespace tessary
