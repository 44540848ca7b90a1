// The music page's audio-CD side: the table of contents of a disc read through the "cdaudio"
// device for the CDDB client, and drive letters of device-change notices.
#pragma once

#include "cddb/cddbclient.h"
#include "platform/base/cstring.h"
#include "platform/base/types.h"

// Device-change events and records of WM_DEVICECHANGE (only what the page reads).
#ifndef DBT_DEVICEARRIVAL
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVTYP_VOLUME 0x00000002
struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};
struct DEV_BROADCAST_VOLUME {
    DWORD dbcv_size;
    DWORD dbcv_devicetype;
    DWORD dbcv_reserved;
    DWORD dbcv_unitmask;
    WORD dbcv_flags;
};
#endif

// The drive letter of a volume's unit mask: "A" plus the number of the lowest set bit, counting
// at most 26 bits (a mask without any of them gives the character after "Z", which names no
// drive of the list).
wchar_t DriveLetterFromMask(DWORD unitMask);

// Reads the table of contents of the disc in `drive` ("D:") into `toc`: every track's start as
// the device reports it (data tracks too, so a disc ending in a data track keeps its real
// lead-out) and the lead-out after the last track. The number of tracks plus 1, or 0 when the
// device cannot be opened or does not answer.
int ReadCdToc(QKCDDBToc* toc, const CString& drive);
