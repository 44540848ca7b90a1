// The batch-capture segments of the DV camera panel's time list: for every row, in order,
// the in point from the second column and the out point from the third, which holds the end
// (capture mode 1) or the length to add to the start (capture mode 2).
#pragma once

#include "app/capture/capture_timer.h"
#include "app/capture/time_list_ctrl.h"

// Reads a cell laid out as " hh : mm : ss : ff " (fields at positions 1, 6, 11 and 16) and
// packs it; a field that holds no number reads as 0.
DWORD PackTimeCell(const CString& cell);

// Appends one segment per row of `list` to `segments`; the TV system gives the frame rate
// the lengths are added at (1: 25 frames a second, anything else 30).
void BuildCaptureSegments(const CTimeListCtrl& list, int captureMode, int tvSystem, CCaptureSegmentList& segments);
