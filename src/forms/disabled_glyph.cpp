/*
 * Builds the disabled look of a button glyph and puts it beside the glyph. CreateDisabledBitmap
 * first marks a shape mask from the source's pixels, then stamps that mask twice onto a
 * button-face bitmap. AddDisabledGlyph builds that image and copies the glyph before resizing it,
 * then redraws both side by side.
 */
#include "forms/disabled_glyph.h"

#include <vector>

#include "components/component.h"

namespace tessary {

TBitmap CreateDisabledBitmap(const TBitmap* source) {
  if (source == nullptr) return {};
  const int width = source->Width(), height = source->Height();
  const Rgb transparent = source->TransparentColor();
  // Clamping makes an out-of-range neighbour read the edge pixel itself, which is never
  // transparent here, so the bitmap's border does not count as touching transparency.
  const auto is_transparent = [&](int x, int y) {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return source->Pixel(x, y) == transparent;
  };
  std::vector<bool> shape(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = source->Pixel(x, y);
      if (c == transparent) continue;
      // Worked example: {0,0,128} sums to 128 and is dark; {200,200,0} sums to 400 and joins the
      // shape only beside a transparent pixel.
      const bool dark = c.r + c.g + c.b < 384;
      shape[static_cast<size_t>(y) * width + x] =
          dark || is_transparent(x - 1, y) || is_transparent(x + 1, y) ||
          is_transparent(x, y - 1) || is_transparent(x, y + 1);
    }
  }
  // Pixels outside the shape, transparent ones included, stay button face.
  TBitmap work(width, height, ColorToRgb(kClBtnFace));
  // Shifts the mask by a non-negative offset; shifted pixels falling past the right or bottom edge
  // are dropped.
  const auto paint = [&](int dx, int dy, Rgb color) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int tx = x + dx, ty = y + dy;
        if (shape[static_cast<size_t>(y) * width + x] && tx < width && ty < height) {
          work.SetPixel(tx, ty, color);
        }
      }
    }
  };
  // Highlight goes first so shadow overwrites it wherever they overlap; in a 2 x 2 with the top
  // row lit, (1,0) ends shadow and (1,1) highlight.
  paint(1, 1, ColorToRgb(kClBtnHighlight));
  paint(0, 0, ColorToRgb(kClBtnShadow));
  return work;
}

void AddDisabledGlyph(TBitmap* glyph) {
  if (glyph == nullptr) return;
  const TBitmap disabled = CreateDisabledBitmap(glyph);
  const TBitmap original = *glyph;
  const Rgb transparent = glyph->TransparentColor();
  glyph->SetSize(original.Width() * 2, original.Height());
  glyph->Fill(transparent);
  glyph->Draw(0, 0, original);
  // The disabled image has the original's size, so it starts exactly at the original's width.
  glyph->Draw(disabled.Width(), 0, disabled);
}

}  // namespace tessary
