// A plain 32-bit drawing surface: the seam between picture drawing and the window layer.
//
// Pixels are 32-bit values 0xAARRGGBB (in memory B, G, R, A), rows `stride` bytes apart,
// top row first. The window layer owns the surfaces behind its device contexts and makes
// HDC drawing work here by registering a resolver (SetSurfaceResolver) that returns the
// surface an HDC draws on, with the DC's origin already applied; until then, the HDC forms
// of DrawDibDraw and Graphics report failure, and the Surface32 forms draw directly.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

struct HDC__;
typedef HDC__* HDC;

namespace plat {

struct Surface32 {
    int width = 0;
    int height = 0;
    int stride = 0;             // bytes from one row to the next
    uint8_t* pixels = nullptr;  // top row first

    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride); }
};

// Returns the surface behind a device context, or null when there is none. The clip
// rectangle, if given, limits drawing (surface coordinates); null means the whole surface.
typedef bool (*SurfaceResolver)(HDC dc, Surface32* surface, RECT* clip);
void SetSurfaceResolver(SurfaceResolver resolver);
bool ResolveSurface(HDC dc, Surface32* surface, RECT* clip);

// How pictures are resampled when drawn at another size.
enum class Resample { Nearest, Bilinear, Bicubic };

// Draws the source rectangle of `source` into the destination rectangle of `dest`,
// resampling as asked. With `blend` the source alpha is composited over the destination;
// otherwise pixels are copied (alpha set opaque). Rectangles may reach outside either
// surface; only the overlap is drawn.
void DrawScaled(const Surface32& dest, int dx, int dy, int dw, int dh, const Surface32& source, double sx,
                double sy, double sw, double sh, Resample mode, bool blend, const RECT* clip = nullptr);

}  // namespace plat
