#include "burnengine/drive/driverproxy.h"

#include <cstring>

CDriverProxy::CDriverProxy() {
    std::memset(&errorCache_, 0, sizeof(errorCache_));
    std::memset(context_, 0, sizeof(context_));
    std::memset(entries_, 0, sizeof(entries_));
}

CDriverProxy::~CDriverProxy() = default;

void CDriverProxy::GetCachedError(DriverErrorCache* out) const {
    if (out) *out = errorCache_;
}

void CDriverProxy::ClearLastError() { std::memset(&errorCache_, 0, sizeof(errorCache_)); }

void CDriverProxy::CacheErrorRecord(const DriverErrorCache& error) {
    if (error.code == 0 || errorCache_.cached) return;
    errorCache_ = error;
    errorCache_.errorClass &= 0x3E;
    errorCache_.cached = 1;
}

int CDriverProxy::GetErrMsgStr(LPSTR message, LPSTR advice) {
    auto entry = reinterpret_cast<DrvGetErrMsgStrFunc>(Entry(kOrdinalGetErrMsgStr));
    if (!entry) return kErrNotSupported;
    return entry(context_, &errorCache_, message, advice);
}

void* CDriverProxy::Entry(int ordinal) const {
    if (ordinal <= 0 || ordinal >= kDriverOrdinalCount) return nullptr;
    return entries_[ordinal];
}

void CDriverProxy::SetEntry(int ordinal, void* entry) {
    if (ordinal <= 0 || ordinal >= kDriverOrdinalCount) return;
    entries_[ordinal] = entry;
}
