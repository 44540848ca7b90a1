// What the disc in the drive already holds, read before and after a write: the disc and
// last-session states of READ DISC INFORMATION and, for the tracks of the last session, READ
// TRACK INFORMATION. The write engine refuses a disc an earlier write left unfinished and
// checks after a write that the disc holds what was asked.
#pragma once

#include "platform/base/types.h"

class CDriverProxy;

struct DiscState {
    bool known = false;        // the drive answered both commands
    BYTE discStatus = 0;       // 0 blank, 1 appendable, 2 complete, 3 random access
    BYTE lastSession = 0;      // 0 empty, 1 incomplete (open), 2 reserved or damaged, 3 complete
    WORD sessions = 0;         // sessions on the disc, the empty next one included
    WORD recordedTracks = 0;   // tracks that hold data (closed or partly written)
    bool unfinished = false;   // a track of the open session holds data but was never closed,
                               // or the drive reports a track or session as damaged
    bool startKnown = false;
    DWORD nextTrackStart = 0;  // where the next track's user data starts
};

// Reads the state; 0 (with state->known) or the failing command's code. A drive or driver
// without pass-through commands leaves state->known false.
int ReadDiscState(CDriverProxy* proxy, DiscState* state);

// Whether the rewritable disc in the drive is unformatted, from the current capacity
// descriptor of READ FORMAT CAPACITIES. A drive that does not answer reads as formatted: the
// write then goes on as before.
bool IsUnformattedDisc(CDriverProxy* proxy);
