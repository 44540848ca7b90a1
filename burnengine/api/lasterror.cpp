#include "burnengine/api/lasterror.h"

#include <atomic>
#include <cstring>

#include "burnengine/api/handle.h"
#include "burnengine/drive/driverproxy.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

namespace {

std::atomic<DWORD> g_lastError{0};

struct CodeMapping {
    int internal;
    DWORD code;
};

constexpr CodeMapping kMappings[] = {
    {1201, QKERR_USAGE}, {1203, QKERR_USAGE}, {1206, QKERR_USAGE}, {1245, QKERR_USAGE},
    {1223, QKERR_TOO_MANY_TRACKS}, {1406, QKERR_TOO_MANY_TRACKS},
    {1002, QKERR_NO_MEMORY}, {1003, QKERR_NO_MEMORY}, {1202, QKERR_NO_MEMORY}, {1219, QKERR_NO_MEMORY},
    {1214, QKERR_AUDIO_TRACK}, {1215, QKERR_AUDIO_TRACK}, {1216, QKERR_AUDIO_TRACK},
    {1205, QKERR_FILE_IO}, {1207, QKERR_FILE_IO}, {1208, QKERR_FILE_IO}, {1209, QKERR_FILE_IO},
    {1210, QKERR_FILE_IO}, {1211, QKERR_FILE_IO}, {1212, QKERR_FILE_IO}, {1217, QKERR_FILE_IO},
    {1218, QKERR_FILE_IO},
    {1102, QKERR_DRIVE},
    {1101, QKERR_TRANSPORT},
    {1407, QKERR_DISC_FULL},
    {1418, QKERR_VERIFY},
    {1419, QKERR_COMPARE},
    // The write engine's refusals of a disc it must not write carry codes of their own: read
    // as the undefined error, a refused disc would look like a fault of the library.
    {1430, QKERR_DISC_UNFINISHED},
    {1431, QKERR_TRACK_PLACE},
    {1432, QKERR_DISC_STATE},
    // A test-only write asked of a medium that has no simulated pass.
    {1433, QKERR_NO_TEST_WRITE},
    {1434, QKERR_DISC_CLOSED},
    {1435, QKERR_NOT_FORMATTED},
    {1204, QKERR_IMAGE_SPACE},
    {1248, QKERR_FILE_FOLDER_CLASH},
    {1243, QKERR_FILE_NAME_FORM},
    {1242, QKERR_FILE_NAME_CHARS},
    {1240, QKERR_DISC_FORMAT},
    {1238, QKERR_CANNOT_MOVE},
    {1237, QKERR_NAME_EXISTS},
    {1236, QKERR_PATH_TOO_LONG},
    {1226, QKERR_TOO_MANY_FOLDERS},
    {1224, QKERR_TRACK_ORDER},
    {1225, QKERR_SESSION_MISMATCH},
};

constexpr size_t kTextSize = 512;

void CopyText(LPSTR out, const char* text) {
    if (!out) return;
    size_t n = std::strlen(text);
    if (n > kTextSize - 1) n = kTextSize - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The library's message (id code+100) and advice (id code+200). These ids carry the
// Japanese texts only, so the user's language never selects the English twins at
// code+600 and code+700.
void LibraryTexts(DWORD code, LPSTR message, LPSTR advice) {
    if (message) {
        message[0] = '\0';
        LoadStringA(LibraryModule(), code + 100, message, kTextSize);
    }
    if (advice) {
        advice[0] = '\0';
        LoadStringA(LibraryModule(), code + 200, advice, kTextSize);
    }
}

}  // namespace

DWORD PublicErrorCode(int internalCode) {
    // Negative codes are no public codes at all: they read as undefined errors.
    if (internalCode < 0) return QKERR_UNDEFINED;
    if (internalCode < 1000) return static_cast<DWORD>(internalCode);
    for (const auto& m : kMappings)
        if (m.internal == internalCode) return m.code;
    return QKERR_UNDEFINED;
}

BOOL MapLibError(int internalCode) {
    g_lastError.store(PublicErrorCode(internalCode));
    return FALSE;
}

DWORD GetLibLastError() { return g_lastError.load(); }
void ClearLibLastError() { g_lastError.store(0); }

DWORD PackSense(const DriverErrorCache& cache) {
    return (static_cast<DWORD>(cache.opcode & 0xFF) << 24) | (static_cast<DWORD>(cache.senseKey & 0xFF) << 16) |
           (static_cast<DWORD>(cache.asc & 0xFF) << 8) | (cache.ascq & 0xFF);
}

HMODULE LibraryModule() {
    static HMODULE module = plat::ModuleOfAddress(reinterpret_cast<const void*>(&MapLibError));
    return module;
}

extern "C" DWORD QKGetDLLLastError(QKLibHandle* handle, DWORD* sense, LPSTR message, LPSTR advice) {
    const DWORD code = g_lastError.load();
    const bool driverText = code == QKERR_DRIVE || code == QKERR_TRANSPORT;
    const bool needsHandle = driverText || (code == QKERR_NOT_READY && sense);
    if (needsHandle && !handle) {
        // The drive's texts and sense data live behind the handle: without one the call is
        // answered as an invalid-handle error (the stored error is left as it is).
        if (sense) *sense = 0;
        LibraryTexts(QKERR_PARAMETER, message, advice);
        return QKERR_PARAMETER;
    }
    CDriverProxy* proxy = handle ? (handle->readerLast ? handle->reader : handle->writer) : nullptr;
    if (driverText) {
        char driverMessage[kTextSize] = {};
        char driverAdvice[kTextSize] = {};
        DriverErrorCache cache = {};
        if (proxy) {
            proxy->GetErrMsgStr(driverMessage, driverAdvice);
            driverMessage[kTextSize - 1] = driverAdvice[kTextSize - 1] = '\0';
            proxy->GetCachedError(&cache);
        }
        CopyText(message, driverMessage);
        CopyText(advice, driverAdvice);
        if (sense && code == QKERR_DRIVE) *sense = PackSense(cache);
        return code;
    }
    if (code == QKERR_NOT_READY && sense) {
        DriverErrorCache cache = {};
        if (proxy) proxy->GetCachedError(&cache);
        *sense = PackSense(cache);
    }
    LibraryTexts(code, message, advice);
    return code;
}
