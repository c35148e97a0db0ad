#pragma once

#include "components/bitmap.h"

namespace tessary {

// The disabled look of a button glyph: the glyph's shape embossed in the button colours. The
// shape is every pixel that is not of the glyph's transparent colour and is dark (R + G + B
// below 384) or touches a transparent pixel (left, right, above or below, clamped at the
// edges). It is drawn in the button-highlight colour one pixel right and down, then in the
// button-shadow colour in place, on the button face. An empty bitmap for no source.
TBitmap CreateDisabledBitmap(const TBitmap* source);

// Makes a one-image glyph a two-image one: the glyph, then its disabled look to its right, on
// a bitmap twice as wide filled with the glyph's transparent colour. Nothing for no glyph.
void AddDisabledGlyph(TBitmap* glyph);

}  // namespace tessary
