// Resource ids of the capture folder.
#pragma once

// Messages of the capture state machine: a batch segment whose times are not usable, and a
// recording that could not be started.
#define IDS_CAPTURE_SEGMENT_INVALID 31610
#define IDS_CAPTURE_START_FAILED 31611
// The segment list of the DV camera panel holds at most this many rows (formatted with 99).
#define IDS_CAPTURE_LIST_LIMIT 31622
