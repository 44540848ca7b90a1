// The shape of the pixels of a media file's pictures. The media detector reports a picture's
// size in pixels only; a picture of non-square pixels (a 16:9 DVD or DV picture of 720 x 480)
// is shown wider or narrower than that, and whoever scales it onto another picture needs to
// know by how much.
#pragma once

#include "platform/base/types.h"

// The width : height of one pixel of the first video stream of the file, as the file says
// (reduced; 1 : 1 when it says nothing), and when asked the stream's picture size in pixels.
// E_POINTER for a null path or pixel argument, VFW_E_INVALID_FILE_FORMAT when the file does
// not open or holds no video.
HRESULT GetVideoPixelAspect(LPCWSTR path, long* pixelWidth, long* pixelHeight, long* pictureWidth = nullptr,
                            long* pictureHeight = nullptr);
