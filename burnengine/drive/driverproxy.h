// The driver proxy: stands for the driver bound to the selected drive. It owns the drive
// context every driver operation receives first, the table of driver entry points by
// export ordinal, and the cache of the first error a driver operation reported since the
// last ClearLastError. The forwarding operations and the binding join this class with the
// driver layer; what is here is what the error reporting needs.
#pragma once

#include "platform/base/types.h"

// The last-error cache, laid out as the drivers' message operation (ordinal 24) reads it.
struct DriverErrorCache {
    DWORD code;             // result of the failing operation
    WORD errorClass;        // command-block word at +152, masked with 0x3E
    WORD word154;           // command-block word at +154
    DWORD transportStatus;  // command block +160
    WORD senseKey;
    WORD asc;
    WORD ascq;
    WORD cached;            // 1 once an error is held
    WORD opcode;            // first CDB byte of the failing command
    BYTE senseValid;
    BYTE padding;
};
static_assert(sizeof(DriverErrorCache) == 24);

inline constexpr int kDriverContextSize = 616;
inline constexpr int kDriverOrdinalCount = 193;  // entries 0..192
inline constexpr int kOrdinalGetErrMsgStr = 24;
// Internal code: the bound driver lacks the operation.
inline constexpr int kErrNotSupported = 1501;

// Ordinal 24: (context, error cache, message buffer, advice buffer).
typedef int (*DrvGetErrMsgStrFunc)(void* context, DriverErrorCache* cache, LPSTR message, LPSTR advice);

class CDriverProxy {
public:
    CDriverProxy();
    virtual ~CDriverProxy();
    CDriverProxy(const CDriverProxy&) = delete;
    CDriverProxy& operator=(const CDriverProxy&) = delete;

    void GetCachedError(DriverErrorCache* out) const;
    void ClearLastError();
    // Keeps the first failure since the last clear: does nothing for a zero code or when an
    // error is already held.
    void CacheErrorRecord(const DriverErrorCache& error);

    // Ordinal 24: the driver's message and advice texts for the cached error; 1501 when the
    // driver lacks it.
    int GetErrMsgStr(LPSTR message, LPSTR advice);

    // The entry bound at an ordinal (null when none); SetEntry replaces it.
    void* Entry(int ordinal) const;
    void SetEntry(int ordinal, void* entry);

    BYTE* Context() { return context_; }

protected:
    DriverErrorCache errorCache_;
    DWORD deviceless_ = 0;
    BYTE context_[kDriverContextSize];
    void* entries_[kDriverOrdinalCount];
};
