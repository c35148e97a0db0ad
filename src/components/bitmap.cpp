/*
 * Converts colour numbers to RGB and implements TBitmap, a pixel buffer stored row by row from the
 * top. Every pixel access goes through Offset, which raises Exception outside the current width
 * and height. Draw clips before it calls Offset. SetSize copies the overlapping area from the old
 * buffer before it switches to the new size.
 */
#include "components/bitmap.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/exception.h"

namespace tessary {
namespace {

constexpr Rgb FromRef(uint32_t bgr) {
  // Red is the low byte: 0x123456 gives r 0x56, g 0x34 and b 0x12.
  return {static_cast<uint8_t>(bgr & 0xFF), static_cast<uint8_t>((bgr >> 8) & 0xFF),
          static_cast<uint8_t>((bgr >> 16) & 0xFF)};
}

// System colours 0..24 in the classic scheme, as 0x00BBGGRR.
constexpr std::array<uint32_t, 25> kSystemColors = {
    0xC8C8C8,  // scroll bar
    0x808000,  // background
    0x800000,  // active caption
    0x808080,  // inactive caption
    0xC0C0C0,  // menu
    0xFFFFFF,  // window
    0x000000,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0xFFFFFF,  // caption text
    0xC0C0C0,  // active border
    0xC0C0C0,  // inactive border
    0x808080,  // application work space
    0x800000,  // highlight
    0xFFFFFF,  // highlight text
    0xC0C0C0,  // button face
    0x808080,  // button shadow
    0x808080,  // grey text
    0x000000,  // button text
    0xC0C0C0,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x000000,  // 3-D dark shadow
    0xC0C0C0,  // 3-D light
    0x000000,  // info text
    0xE1FFFF,  // info background
};

}  // namespace

Rgb ColorToRgb(int32_t color) {
  const auto bits = static_cast<uint32_t>(color);
  if ((bits & 0x80000000u) != 0) {
    // A set high bit marks a system colour, indexed by the low byte alone; indexes past 24 give
    // black.
    const uint32_t index = bits & 0xFF;
    return index < kSystemColors.size() ? FromRef(kSystemColors[index]) : Rgb{};
  }
  // Any other number above 0xFFFFFF gives black.
  if (bits > 0xFFFFFF) return {};  // clNone, clDefault
  return FromRef(bits);
}

TBitmap::TBitmap(int width, int height, Rgb fill) {
  // SetSize comes first so that the buffer exists; Fill then colours every pixel.
  SetSize(width, height);
  Fill(fill);
}

const ClassInfo& TBitmap::StaticClass() {
  static const ClassInfo info{
      "TBitmap",
      &TPersistent::StaticClass(),
      {OrdinalProp<TBitmap>("Width", IntegerType(), &TBitmap::Width, nullptr),
       OrdinalProp<TBitmap>("Height", IntegerType(), &TBitmap::Height, nullptr)}};
  return info;
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // New pixels start as Rgb{}, which is black.
  std::vector<Rgb> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < std::min(height, height_); ++y) {
    for (int x = 0; x < std::min(width, width_); ++x) {
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          pixels_[Offset(x, y)];
    }
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
}

size_t TBitmap::Offset(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw Exception("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                    ") lies outside the bitmap of " + std::to_string(width_) + " x " +
                    std::to_string(height_));
  }
  // In a 4 x 3 bitmap, pixel (3, 2) sits at 2 * 4 + 3 = 11.
  return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
}

Rgb TBitmap::Pixel(int x, int y) const { return pixels_[Offset(x, y)]; }

void TBitmap::SetPixel(int x, int y, Rgb color) { pixels_[Offset(x, y)] = color; }

void TBitmap::Fill(Rgb color) { std::fill(pixels_.begin(), pixels_.end(), color); }

void TBitmap::Draw(int x, int y, const TBitmap& source) {
  for (int sy = 0; sy < source.height_; ++sy) {
    const int ty = y + sy;
    // Rows and columns outside this bitmap are skipped, so Offset never raises here.
    if (ty < 0 || ty >= height_) continue;
    for (int sx = 0; sx < source.width_; ++sx) {
      const int tx = x + sx;
      if (tx < 0 || tx >= width_) continue;
      pixels_[Offset(tx, ty)] = source.pixels_[source.Offset(sx, sy)];
    }
  }
}

Rgb TBitmap::TransparentColor() const {
  if (transparent_) return *transparent_;
  if (Empty()) return {};
  // Rows run from the top, so height_ - 1 is the bottom row.
  return Pixel(0, height_ - 1);
}

}  // namespace tessary
