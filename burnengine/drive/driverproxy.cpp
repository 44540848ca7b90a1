#include "burnengine/drive/driverproxy.h"

#include <cstring>

#include "drivers/core/scsicmd.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/scsi/ntddscsi.h"
#include "platform/scsi/sense.h"

namespace {

bool InList(int ordinal, std::initializer_list<int> list) {
    for (int o : list)
        if (o == ordinal) return true;
    return false;
}

// The ordinals of the four write sets; method 2 has a set no driver fills.
constexpr int kWriteSets[4][5] = {
    {38, 39, 40, 41, 42}, {5, 6, 7, 8, 9}, {0, 0, 0, 0, 0}, {143, 144, 145, 146, 147}};

}  // namespace

bool IsBoundOrdinal(int ordinal) {
    if (ordinal < 2 || ordinal > 192) return false;
    if (ordinal == 35 || ordinal == 93 || ordinal == 96) return false;
    if (ordinal >= 161 && ordinal <= 169) return false;
    if (ordinal >= 177 && ordinal <= 179) return false;
    if (ordinal >= 185 && ordinal <= 189) return false;
    return true;
}

OrdinalRule OrdinalRuleOf(int ordinal) {
    // Queries whose absence means "no" or "nothing to do": 0, failures not kept.
    if (InList(ordinal, {85,  105, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121,
                         122, 124, 125, 127, 128, 129, 130, 132, 133, 134, 135, 136, 151, 153, 155, 157,
                         159, 160, 172, 173, 174, 175, 176, 181, 182, 183, 184, 190, 191, 192,
                         150, 152, 154, 156}))
        return {0, false};
    if (InList(ordinal, {123, 126, 131, 171})) return {0, true};
    if (ordinal == 158) return {1, false};
    if (ordinal == 31) return {100, false};
    // These operations were once called without a test of their entry; a driver that lacks
    // one is answered "not supported" like every other missing ordinal.
    if (InList(ordinal, {24, 142, 86, 87, 88})) return {kErrNotSupported, false};
    return {kErrNotSupported, true};
}

CDriverProxy::CDriverProxy() {
    std::memset(&errorCache_, 0, sizeof(errorCache_));
    std::memset(static_cast<void*>(&context_), 0, sizeof(context_));
    std::memset(entries_, 0, sizeof(entries_));
    std::memset(writeSet_, 0, sizeof(writeSet_));
}

CDriverProxy::~CDriverProxy() = default;

// ---- Context ----------------------------------------------------------------------------

BYTE* CDriverProxy::SetCommandBlock(const SffCommandBlock& block) {
    context_.command = block;
    context_.command.senseData = context_.command.senseBuffer;
    return context_.command.senseBuffer;
}

void CDriverProxy::SetWorkBuffer(BYTE* buffer, DWORD size) {
    context_.workBuffer = buffer;
    context_.workBufferSize = size;
}

int CDriverProxy::SetWriteParams(const SffWriteDescription& params, SffTrackRow* tracks) {
    context_.writeDescription = params;
    context_.trackTable = tracks;
    if (params.writeMode > 3) return kErrBadWriteMethod;
    for (int i = 0; i < 5; ++i) {
        int ordinal = kWriteSets[params.writeMode][i];
        writeSet_[i] = ordinal ? Entry(ordinal) : nullptr;
    }
    return 0;
}

void CDriverProxy::GetWriteParams(SffWriteDescription* params, SffTrackRow** tracks) const {
    if (params) *params = context_.writeDescription;
    if (tracks) *tracks = context_.trackTable;
}

int CDriverProxy::SetWriteOptions(const SffWriteSettings& options) {
    context_.writeSettings = options;
    return 0;
}

void CDriverProxy::GetWriteOptions(SffWriteSettings* options) const {
    if (options) *options = context_.writeSettings;
}

int CDriverProxy::SetSpeed(DWORD value) {
    context_.writeSettings.speedCode = value;
    return 0;
}

int CDriverProxy::SetWriteOption(DWORD value) {
    context_.writeSettings.writeOption = value;
    return 0;
}

int CDriverProxy::SetTestWrite(DWORD flag) {
    context_.writeSettings.testWrite = flag;
    return 0;
}

// ---- Error cache --------------------------------------------------------------------------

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

void CDriverProxy::CacheError(int result) {
    if (result == 0 || errorCache_.cached) return;
    const SffCommandBlock& block = context_.command;
    DriverErrorCache error = {};
    error.code = static_cast<DWORD>(result);
    error.errorClass = block.status;
    error.word154 = block.statusExtra;
    error.transportStatus = block.adapterStatus;
    error.senseKey = plat::scsi::SenseKey(block.senseBuffer);
    error.asc = plat::scsi::SenseAsc(block.senseBuffer);
    error.ascq = plat::scsi::SenseAscq(block.senseBuffer);
    error.opcode = block.cdb[0];
    error.senseValid = block.senseValid ? 1 : 0;
    CacheErrorRecord(error);
}

// ---- Binding ------------------------------------------------------------------------------

void CDriverProxy::BindModule(HMODULE module) {
    module_ = module;
    for (int ordinal = 0; ordinal < kDriverOrdinalCount; ++ordinal) {
        entries_[ordinal] = nullptr;
        if (!module || !IsBoundOrdinal(ordinal)) continue;
        FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
        entries_[ordinal] = reinterpret_cast<void*>(proc);
    }
    context_.messageModule = module;
    context_.adviceModule = module;
    context_.adapterModule = module;
}

void CDriverProxy::Reset() { std::memset(entries_, 0, sizeof(entries_)); }

int CDriverProxy::SetDeviceless(DWORD flag) {
    deviceless_ = flag;
    return 0;
}

int CDriverProxy::Open() {
    context_.command.senseData = context_.command.senseBuffer;
    ScsiTestUnitReady(&context_.command);
    ClearLastError();
    return Init();
}

void* CDriverProxy::Entry(int ordinal) const {
    if (ordinal <= 0 || ordinal >= kDriverOrdinalCount) return nullptr;
    return entries_[ordinal];
}

void CDriverProxy::SetEntry(int ordinal, void* entry) {
    if (ordinal <= 0 || ordinal >= kDriverOrdinalCount) return;
    entries_[ordinal] = entry;
}

// ---- Forwarding variants --------------------------------------------------------------------

int CDriverProxy::CallWrite(int slot) {
    void* entry = writeSet_[slot];
    if (!entry) return kErrNotSupported;
    int result = reinterpret_cast<int (*)(DrvSffContext*)>(entry)(&context_);
    CacheError(result);
    return result;
}

int CDriverProxy::WriteContinue(WORD blocks, void* buffer) {
    void* entry = writeSet_[kWriteContinue];
    if (!entry) return kErrNotSupported;
    int result = reinterpret_cast<int (*)(DrvSffContext*, WORD, void*)>(entry)(&context_, blocks, buffer);
    CacheError(result);
    return result;
}

int CDriverProxy::GetErrMsgStr(LPSTR message, LPSTR advice) {
    auto entry = reinterpret_cast<DrvGetErrMsgStrFunc>(Entry(kOrdinalGetErrMsgStr));
    if (!entry) return kErrNotSupported;
    return entry(&context_, &errorCache_, message, advice);
}

int CDriverProxy::GetDriveInfo3(void* record) {
    if (deviceless_) {
        if (!record) return 0;
        BYTE* out = static_cast<BYTE*>(record);
        std::memset(out, 0, 64);
        const DWORD a = 1058, b = 0x400800, c = 0x100000;
        std::memcpy(out + 44, &a, 4);
        std::memcpy(out + 48, &b, 4);
        std::memcpy(out + 52, &c, 4);
        return 0;
    }
    return Call(47, record);
}

int CDriverProxy::CallZeroingOutput(int ordinal, DWORD* out) {
    if (!Entry(ordinal)) {
        if (out) *out = 0;
        return 0;
    }
    return Call(ordinal, out);
}

int CDriverProxy::GetDLSep(DWORD* size) { return CallZeroingOutput(154, size); }

DWORD CDriverProxy::GetMaxTransferLength() {
    char path[] = "\\\\.\\A:";
    BYTE letter = context_.command.lun;
    if (letter < 'A' || letter > 'Z') return 0;
    path[4] = static_cast<char>(letter);
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return 0;
    IO_SCSI_CAPABILITIES caps = {};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(device, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &caps, sizeof(caps), &returned,
                              nullptr);
    CloseHandle(device);
    return ok ? caps.MaximumTransferLength : 0;
}
