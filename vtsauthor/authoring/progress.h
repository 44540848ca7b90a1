// The library's one progress record: every authoring step reports through it, and a cancel
// from the caller's callback is remembered in it.
#pragma once

#include "vtsauthor/vtsauthor.h"

struct AuthoringProgressState {
    AuthoringProgressProc callback = nullptr;
    LONG_PTR user = 0;
    int stage = 0;
    int itemCount = 0;
    int itemIndex = 0;
    int percent = 0;
    wchar_t text[MAX_PATH + 1] = {};
    double scale = 0.0;
    double offset = 0.0;
    int cancel = 0;
};

// Process-wide: one authoring run at a time per process.
AuthoringProgressState& AuthoringProgress();

// Clears everything but the callback and user value.
void ClearAuthoringProgress();
// Sets the text shown with the next reports (truncated to MAX_PATH characters).
void SetAuthoringText(const wchar_t* text);

// Calls the callback with the record; a 0 answer sets the cancel flag. 1 without a callback.
int ReportAuthoringProgress();
// percent = step x scale / 100 + offset, then reports.
int SetAuthoringPercent(int stepPercent);
