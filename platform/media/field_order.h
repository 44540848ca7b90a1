// The order in which a media file's interlaced pictures show their two fields, as the file
// itself states it: its container's word (Matroska's field order, a QuickTime 'fiel' box) or its
// video stream's headers (an H.264 sequence coding frames only is progressive). Whoever needs
// the order of a file that states none measures it from the decoded pictures.
#pragma once

#include "platform/base/types.h"

enum class StatedFieldOrder {
    Unknown,      // the file says nothing the program can trust: measure it
    Progressive,  // whole frames; either order shows the same
    TopFirst,
    BottomFirst,
};

// The field order of the first video stream of the file at `path`, read from its headers
// without decoding a picture. Unknown for a file that does not open, holds no video or states
// nothing; an interlaced order the stream headers only guess at (without the container's
// word) counts as Unknown too, since H.264 streams of either order are guessed top first.
StatedFieldOrder GetStatedFieldOrder(LPCWSTR path);
