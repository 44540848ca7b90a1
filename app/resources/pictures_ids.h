// Resource ids of the pictures folder: the names of the image-filter kinds and de-interlace
// types, which the pixel library's filter records look up, are kept with that library.
#pragma once

#include "pixel/filter_ids.h"

// The slider strip's template and its controls.
#define IDD_SCROLL_DLG 10114
#define IDC_SCROLL_MINUS 10534
#define IDC_SCROLL_PLUS 10535
#define IDC_SCROLL_SLIDER 10536

// Texts of the filter dialogs.
#define IDS_FILTER_USE 13421
#define IDS_FILTER_STRENGTH 31571
#define IDS_FILTER_BRIGHTNESS 31572
#define IDS_FILTER_SATURATION 31573
#define IDS_FILTER_HUE 31574
#define IDS_FILTER_SHARP_RANGE 31538
#define IDS_FILTER_FOUR_NEIGHBOURS 31536
#define IDS_FILTER_EIGHT_NEIGHBOURS 31537
#define IDS_FILTER_NOISE_RANGE 31593
#define IDS_FILTER_THRESHOLD 31595
#define IDS_FILTER_DEINTERLACE_TYPE 31517
#define IDS_FILTER_LAYER 31577
#define IDS_FILTER_OFFSET 31578
#define IDS_FILTER_LAYER_ON 31579
#define IDS_FILTER_START_LINE 31581
#define IDS_FILTER_END_LINE 31582
// What a screen reader says for a slider strip's minus and plus buttons (%s: the value).
#define IDS_SCROLL_LOWER 33171
#define IDS_SCROLL_RAISE 33172

// Bitmaps of the filter dialogs and the filter list: the check box (off, on, their disabled
// faces, the shared mask) and the slider strip's minus and plus buttons.
#define IDB_FILTER_CHECK_MASK 15312
#define IDB_FILTER_OFF 15313
#define IDB_FILTER_ON 15314
#define IDB_FILTER_OFF_DISABLED 15544
#define IDB_FILTER_ON_DISABLED 15551
#define IDB_SCROLL_MINUS_HOVER 15538
#define IDB_SCROLL_MINUS 15539
#define IDB_SCROLL_MINUS_PUSHED 15540
#define IDB_SCROLL_PLUS_HOVER 15541
#define IDB_SCROLL_PLUS 15542
#define IDB_SCROLL_PLUS_PUSHED 15543
