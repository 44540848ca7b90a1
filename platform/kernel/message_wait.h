// Whether a thread waits for messages: what a test or a tool asks to know that a program
// took in everything it was given and waits for the user (as a system's wait for input idle).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace plat {

// Whether the thread sits in a wait for messages (GetMessage, WaitMessage or a
// MsgWaitForMultipleObjects that waits for messages and may take time) with no posted message
// and no quit waiting for it. False for a thread without a queue or that never waited.
// `wakes`, when given, receives how many such waits of the thread ended so far for something
// other than their time running out (a message, input, a signalled handle): the same count
// at two true answers means nothing woke the thread in between.
bool ThreadWaitsForMessages(DWORD threadId, uint64_t* wakes = nullptr);

}  // namespace plat
