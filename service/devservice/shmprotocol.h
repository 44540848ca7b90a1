// The older request protocol of the device-access service: named events and one named
// shared-memory section per request. A client announces itself on the service's global
// event, gets a session index with a pair of events, then writes each request into the
// section named after its index and signals; the service answers in the same section and
// signals back. The objects are owner-only (the platform's named objects), so the protocol
// serves programs of the service's own user.
//
// Section (little-endian): 0 operation (32-bit), 4 result (8-bit: 1 taken, 0 failed),
// 8 error (32-bit, written on failure), 12 the operation's block:
//   2 open drive: 12 letter          5 virtual device: 12 target, 13 enable (1 enables)
//   4 one CDB: 12 data out, 13 CDB length, 14 CDB area size, 15 sense length,
//              16 sense area size, 20 data length (32-bit), 24 data area size (32-bit),
//              28 time-out in seconds (32-bit); the CDB area at 32, then the sense area,
//              then the data area.
#pragma once

#include <cstdio>
#include <string>

#include "platform/base/types.h"

namespace devsvc::shm {

inline constexpr wchar_t kGlobalEvent[] = L"Global\\QNT_DEVSERVICE_EVENT";
inline constexpr wchar_t kOlderServiceEvent[] = L"Global\\QNT_QKSVC_EVENT";
inline constexpr wchar_t kSectionBase[] = L"Global\\QNT_DEVSERVICE_MEMORY";

inline constexpr DWORD kOpDisconnect = 1;
inline constexpr DWORD kOpOpenDrive = 2;
inline constexpr DWORD kOpCloseDrive = 3;
inline constexpr DWORD kOpSendCdb = 4;
inline constexpr DWORD kOpEnableVirtualDrive = 5;

inline constexpr DWORD kMaxSessions = 10000;
inline constexpr DWORD kHeaderBytes = 12;
inline constexpr DWORD kCdbBlockBytes = 32;  // header and CDB block: the CDB area follows

inline std::wstring Indexed(const wchar_t* base, const wchar_t* format, DWORD index) {
    wchar_t text[128];
    std::swprintf(text, 128, format, base, index);
    return text;
}
// Request and completion events of session n; the client's liveness event (held by the
// client for the session's life, so a client that died leaves it behind no more).
inline std::wstring RequestEventName(DWORD n) { return Indexed(kGlobalEvent, L"%ls_S_%08X", n); }
inline std::wstring CompletionEventName(DWORD n) { return Indexed(kGlobalEvent, L"%ls_C_%08X", n); }
inline std::wstring AliveEventName(DWORD n) { return Indexed(kGlobalEvent, L"%ls_A_%08X", n); }
inline std::wstring SectionName(DWORD n) { return Indexed(kSectionBase, L"%ls_%08X", n); }

inline DWORD Get32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
inline void Put32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

}  // namespace devsvc::shm
