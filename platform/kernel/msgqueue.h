// Per-thread message queues: MSG, PostThreadMessage, GetMessage, PeekMessage,
// PostQuitMessage and MsgWaitForMultipleObjects(Ex).
//
// Every thread gets its queue when it first uses one of these functions (threads made by
// CreateThread get theirs before they run, so a message posted right after CreateThread
// is never lost). The window layer builds on the same queue: it posts window messages
// with PostToQueue, wakes a waiting thread with WakeQueue, and installs MessageHooks to
// filter by window (a window and its children) and to hand out the messages it keeps
// itself (sent messages, paint, timers) when no posted message matches.
#pragma once

#include <deque>
#include <memory>

#include "platform/base/errors.h"
#include "platform/base/types.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;
typedef MSG* PMSG;

#ifndef WM_NULL
#define WM_NULL 0x0000
#endif
#ifndef WM_QUIT
#define WM_QUIT 0x0012
#endif
#ifndef WM_TIMER
#define WM_TIMER 0x0113
#endif
#ifndef WM_USER
#define WM_USER 0x0400
#endif
#ifndef WM_APP
#define WM_APP 0x8000
#endif

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_RAWINPUT 0x0400u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

#define MWMO_WAITALL 0x0001u
#define MWMO_ALERTABLE 0x0002u
#define MWMO_INPUTAVAILABLE 0x0004u

#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif
#ifndef ERROR_MESSAGE_SYNC_ONLY
#define ERROR_MESSAGE_SYNC_ONLY 1159L
#endif

// Posts a thread message (hwnd NULL). ERROR_INVALID_THREAD_ID when the thread has no
// queue; ERROR_NOT_ENOUGH_QUOTA when 10,000 messages are already waiting.
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l) { return PostThreadMessageW(t, m, w, l); }
// Returns 0 for WM_QUIT, -1 for a bad argument, else non-zero. hwnd NULL takes every
// message, (HWND)-1 only thread messages; min and max 0 take every message number.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
inline BOOL GetMessage(LPMSG m, HWND h, UINT a, UINT b) { return GetMessageW(m, h, a, b); }
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
inline BOOL PeekMessage(LPMSG m, HWND h, UINT a, UINT b, UINT r) { return PeekMessageW(m, h, a, b, r); }
void PostQuitMessage(int exitCode);
// Status of the calling thread's queue: high word the kinds present, low word the kinds
// added since the last GetQueueStatus/GetMessage/PeekMessage.
DWORD GetQueueStatus(UINT flags);
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags);
// Blocks until a message arrives that the thread has not yet looked at.
BOOL WaitMessage();

namespace plat {

class MessageQueue {
public:
    explicit MessageQueue(DWORD tid) : threadId(tid) {}
    const DWORD threadId;
    // Everything below is guarded by the layer's sync lock (sync_internal.h).
    std::deque<MSG> posted;
    bool quitPending = false;
    int quitCode = 0;
    DWORD presentBits = 0;  // QS_* kinds held (kept by the window layer for its kinds)
    DWORD newBits = 0;      // QS_* kinds added since the owner last looked
    // Free for the window layer's own per-thread data (sent-message queue and so on).
    std::shared_ptr<void> windowData;
};

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentThreadQueue();
// The queue of a thread, or null when it has none (yet or any more).
std::shared_ptr<MessageQueue> FindThreadQueue(DWORD threadId);
// Appends a message (time and cursor position filled in when zero) and wakes the owner.
// FALSE with ERROR_NOT_ENOUGH_QUOTA when the queue is full.
BOOL PostToQueue(MessageQueue& queue, const MSG& msg);
// Marks kinds of input as newly present (QS_* bits) and wakes the owner's waits.
void WakeQueue(MessageQueue& queue, DWORD qsBits);
// Drops the calling thread's queue (thread exit).
void ReleaseCurrentThreadQueue();

struct MessageHooks {
    // Whether a message for window `msgWindow` passes a GetMessage/PeekMessage window
    // filter `filter` (never NULL or (HWND)-1 here). Default: the same window.
    bool (*windowMatches)(HWND msgWindow, HWND filter) = nullptr;
    // Called, without the sync lock, when no posted message matched: may deliver sent
    // messages itself and may produce one message (paint, timer). Returns true with *msg
    // filled when it produced one (removed when `remove` has PM_REMOVE).
    bool (*fetchOther)(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, UINT remove) = nullptr;
};
void SetMessageHooks(const MessageHooks& hooks);

}  // namespace plat
