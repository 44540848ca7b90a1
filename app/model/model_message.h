// Messages the project model shows while it loads or edits titles (a missing picture or song,
// a refused mode switch). They go through one replaceable sink so that loaders can run without
// a window (tests, batch tools); by default the program's message box shows them.
#pragma once

#include "platform/base/cstring.h"
#include "platform/base/types.h"

// Which box shows a message: the program's own box or the class library's.
enum ModelMessageBox { MODEL_MESSAGE_PROGRAM = 0, MODEL_MESSAGE_LIBRARY = 1 };

typedef int (*ModelMessageSink)(const CString& text, UINT type, int box);

// Shows `text` with the button set `type` (0: OK); answers the button pressed.
int ShowModelMessage(const CString& text, UINT type, int box = MODEL_MESSAGE_PROGRAM);
// Installs a sink (null: the message boxes again); answers the previous one.
ModelMessageSink SetModelMessageSink(ModelMessageSink sink);
// The text of a string resource; `fallback` (or empty) when the id has none.
CString ModelString(UINT id, LPCWSTR fallback = nullptr);
