// Resource ids of the pictures folder: the names of the image-filter kinds and de-interlace
// types, which the pixel library's filter records look up, are kept with that library.
#pragma once

#include "pixel/filter_ids.h"
