// Resource ids of the capture folder (the volume pop-up).
#pragma once

// The volume pop-up and its slider.
#define IDD_VOLUME_DLG 24501
#define IDC_VOLUME_SLIDER 24502

// Bitmaps the owners of the volume pop-up give it: slider channel (20 x 80), strip under
// the slider (20 x 2), round thumb (13 x 13) and the window's shape (20 x 82).
#define IDB_VOLUME_THUMB 15491
#define IDB_VOLUME_CHANNEL 15493
#define IDB_VOLUME_STRIP 15494
#define IDB_VOLUME_SHAPE 15496

// Messages of the capture state machine: a batch segment whose times are not usable, and a
// recording that could not be started.
#define IDS_CAPTURE_SEGMENT_INVALID 31610
#define IDS_CAPTURE_START_FAILED 31611
// The segment list of the DV camera panel holds at most this many rows (formatted with 99).
#define IDS_CAPTURE_LIST_LIMIT 31622
