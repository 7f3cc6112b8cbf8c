// The pixel operations behind the bitmap class, our own code over plain
// 24/32-bit buffers (B, G, R[, A], rows top-left first). Each reads `src`,
// allocates `dst` and writes the result there; `src` is never changed.
// Each returns Ok, Cancelled (the progress callback said stop; `dst` is
// then empty) or Failed (memory short or bad arguments; `dst` empty).
// Large pictures are processed on every core.
#pragma once

#include "Images/ParallelRows.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Images::PixelOps {

enum class Outcome { Ok, Cancelled, Failed };

using Progress = ParallelRows::Progress;
using Codecs::PixelBuffer;

bool copy(const PixelBuffer& src, PixelBuffer& dst);

// Bicubic resampling; when shrinking, the filter widens with the scale so
// every source pixel counts.
Outcome resize(const PixelBuffer& src, int width, int height, PixelBuffer& dst, const Progress& progress);

// Each `factor` x `factor` block of pixels averaged into one (the blocks
// of the last row and column may be smaller): a quick first step of a large
// reduction, before resize() on the much smaller picture.
Outcome shrinkByBlocks(const PixelBuffer& src, int factor, PixelBuffer& dst, const Progress& progress);

// The rectangle must lie inside the picture.
Outcome crop(const PixelBuffer& src, int x, int y, int width, int height, PixelBuffer& dst,
             const Progress& progress);

// Clockwise by `hundredths` of a degree; the canvas takes the turned size
// and corners outside the picture are black (transparent with alpha).
Outcome rotate(const PixelBuffer& src, int hundredths, PixelBuffer& dst, const Progress& progress);

// horizontal: left to right; else top to bottom.
Outcome flip(const PixelBuffer& src, bool horizontal, PixelBuffer& dst, const Progress& progress);

// Stretches each colour channel so that its darkest 0.5% become 0 and its
// brightest 1% become 255.
Outcome autoColorLevels(const PixelBuffer& src, PixelBuffer& dst, const Progress& progress);

// Contrast, brightness and intensity, each -1000 to 1000, applied in that
// order: contrast scales around the middle grey (0 makes a flat grey at
// -1000, five times at 1000), brightness adds up to ±255, intensity
// multiplies by 0 to 2.
Outcome changeContrastBrightnessIntensity(const PixelBuffer& src, int contrast, int brightness, int intensity,
                                          PixelBuffer& dst, const Progress& progress);

// Saturation -1000 (grey) to 1000 (twice as far from grey).
Outcome changeSaturation(const PixelBuffer& src, int change, PixelBuffer& dst, const Progress& progress);

// Sharpness -1000 (the 3 x 3 neighbourhood mean) to 1000 (twice the
// difference from it added).
Outcome changeSharpness(const PixelBuffer& src, int change, PixelBuffer& dst, const Progress& progress);

// Unsharp mask: amount in percent (0 to 500), the blur's radius in pixels
// (1 to 100, a Gaussian of sigma radius / 2 approximated by three box
// blurs), and a threshold below which a difference is left alone.
Outcome unsharpMask(const PixelBuffer& src, int amount, int radius, int threshold, PixelBuffer& dst,
                    const Progress& progress);

// Red eyes inside the rectangle (clamped to the picture): a pixel whose red
// stands above its green and blue by more than (255 - threshold) / 255 of
// its red is replaced by `lightness` percent of the mean of green and blue
// (so toward black).
Outcome removeRedEye(const PixelBuffer& src, int x, int y, int width, int height, int threshold,
                     int lightness, PixelBuffer& dst, const Progress& progress);

// True when every pixel has equal red, green and blue.
bool isGrayscale(const PixelBuffer& src);

} // namespace Images::PixelOps
