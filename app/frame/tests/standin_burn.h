// A stand-in for the recording library, bound by the same ordinals: it keeps a trace of the
// calls it receives and answers from a script that the test fills through StandInState().
#pragma once

#include <string>
#include <vector>

#include "burnengine/api/qkapi.h"

struct StandInDrive {
    LONG letter = 4;  // E
    const char* vendor = "VENDOR";
    const char* product = "PRODUCT";
    const char* revision = "1.00";
    DWORD flags = 0x3C0;
    BOOL infoFails = FALSE;  // the drive-information query fails, its record untouched
};

struct StandInScript {
    DWORD openError = 0;  // QKOpen fails with this error when not 0
    BOOL atapiCallFails = FALSE;
    DWORD atapiSupported = 1;
    std::vector<StandInDrive> drives;
    BOOL ready = TRUE;
    QKDiscInfo disc{};
    DWORD totalSize = 1000;
    std::string failAt;  // the operation that fails (its name), with failError
    DWORD failError = 10;
    DWORD failDetail = 0x52400;
    std::string failText = "Drive error text";
    std::string failAdvice = "Advice text";
    // Progress events (event, value) sent by the long operations; a non-zero answer to
    // event 5 stops the operation with error 16.
    std::vector<std::pair<WORD, DWORD>> events;
    QKTrackInfo track{};
    BOOL trackInfoFails = FALSE;
    std::vector<DWORD> readFailsForTrackStart;  // reads starting at these blocks fail
    // What QKIsDVD reports of the medium.
    DWORD isDvd = 1;
    WORD profile = 0x15;
};

struct StandInState {
    StandInScript script;
    std::vector<std::string> trace;
    QKWriteParam lastParam{};
    QKCallBackFunc callback = nullptr;
    ULONG_PTR user = 0;
    DWORD lastError = 0;
    DWORD selected = 0;
    std::vector<int> answers;  // answers of the callback to events 5, in order
    // QKSetCancelEnable's switch: as in the library, a cancel answered during QKWriteCD
    // stops the write only while it is on.
    DWORD cancelEnable = 0;
};

// Exported by the stand-in under this name (ordinal 500).
typedef StandInState* (*StandInStateFunc)();
