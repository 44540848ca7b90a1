// The write engine's status record, which its status callback receives by address. The
// data track reports its image building with records of the same layout (states 5 to 7).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

struct WriteEngineStatus {
    INT32 mode;
    INT32 state;               // engine state code
    INT32 trackActive;
    INT32 phaseFlags;
    int16_t currentTrack;
    int16_t trackIndex;          // index of the track within the session, from 1
    int16_t sessionTracks;
    int16_t listTracks;
    DWORD trackBlocksDone;     // blocks done in the current track
    DWORD trackBlocks;         // blocks of the current track, postgap included
    DWORD sessionBlocksDone;   // blocks written in the session
    DWORD sessionBlocks;       // blocks of the session
    LPCSTR text;               // file in work (image building) or being erased, else null
    INT32 lastResult;
    INT32 reserved[2];
    INT32 currentSpeed;
};

// Engine states the event translation knows.
enum WriteEngineState : INT32 {
    ENGINE_IMAGE_FILE_A = 5,
    ENGINE_IMAGE_FILE_B = 6,
    ENGINE_IMAGE_WRITE = 7,
    ENGINE_SESSION_START = 9,
    ENGINE_TRACK_START = 10,
    ENGINE_PROGRESS_A = 11,
    ENGINE_PROGRESS_B = 12,
    ENGINE_SESSION_END = 14,
    ENGINE_RECOVERY = 15,
    ENGINE_VERIFY_COMMAND = 17,
    ENGINE_VERIFY_READBACK = 18,
    // No engine state: each round of a driver's wait while a track or session is being
    // closed, so that the client can be asked whether to stop.
    ENGINE_CLOSING_WAIT = 27,
};
