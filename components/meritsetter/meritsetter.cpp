// Merits of registered media filters, rewritten inside their registration records, and
// server registration through Regsvr32.exe.
#include "components/meritsetter/meritsetter.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/sysprograms.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module_descriptor.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/registry/registry.h"

namespace {

// Changes the merit bytes inside the FilterData value of filters that are already registered, and
// runs Regsvr32.exe hidden to register or unregister a server file. The merit exports sleep for a
// fixed time, then send each CLSID through WriteInstance to WriteFilterMerit, which reads the
// whole value, patches four bytes and writes it back. A failed write does not stop the later ones;
// the results are folded into one BOOL at the end. Both registration exports share RunRegsvr32 and
// differ by one flag.
constexpr DWORD kFixedWaitMs = 777;
constexpr DWORD kDoNotUse = 0x00200000;
// One less than kNormal, so a filter given this merit ranks behind those of normal merit.
constexpr DWORD kBelowNormal = 0x005FFFFF;
constexpr DWORD kNormal = 0x00600000;
// How long a registration may run before it counts as failed.
constexpr DWORD kRegistrationLimitMs = 60000;

constexpr const char* kSplitter = "{2BE4D120-6F2E-4B3A-B0BD-E880917238DC}";
constexpr const char* kAudioDecoder = "{2BE4D130-6F2E-4B3A-B0BD-E880917238DC}";
constexpr const char* kVideoDecoder = "{2BE4D140-6F2E-4B3A-B0BD-E880917238DC}";
constexpr const char* kCompanion = "{4B40E921-1C48-49B3-A6E0-3B3B380976B5}";

// The first entry is the same CLSID as kCompanion, so MeritsetterSetMerit3 also lowers a companion
// that MeritsetterSetMerit had raised.
constexpr const char* kGroupA[] = {
    "{4B40E921-1C48-49B3-A6E0-3B3B380976B5}", "{CB4EFD83-3979-4425-9A1A-EB09D89080C2}",
    "{7A8F91E9-8DF4-47C1-922E-B78BE5FEA6BC}", "{123E8074-EC4E-4DD1-AB33-8A9C0BFCEE4E}",
    "{1166DE16-6283-412B-B01E-909272C07686}", "{49CF927E-4ED5-4848-A94E-B4F6FF66E233}",
    "{99514F69-9F61-4D56-AD65-5E16BA276E1B}", "{A6B64A1E-94D4-4A5B-A6E7-B350BA1D8353}",
    "{E27D9AEB-423E-4A46-947F-0F06E1311B1B}", "{54B0B898-DC3B-4599-8D5F-6CDDCF0C8984}",
    "{1B79545E-FEA0-4C39-8DEE-13CE9DD0EF29}", "{6F855DF3-67C8-43B5-B553-5226DEA36CDB}",
    "{D4A647B1-CC5E-47C4-9DE9-D2BC29D48C2F}", "{B8D5CC03-8831-4069-95BE-D973A8972BDA}"};
constexpr const char* kGroupB[] = {"{E198E473-CB83-4C7E-9D66-1E90DC6BADA6}", "{74F9B1E1-3FB3-42ED-9CAB-7D10B4A7E3D6}",
                                   "{2E6B6E01-96E4-11D5-A4E5-0050BADD0E96}", "{32EDFAC2-2540-11D6-919F-00A0CCA0F7C6}"};

BOOL WriteInstance(const char* clsid, DWORD merit) {
    return meritsetter::WriteFilterMerit((std::string(meritsetter::kInstanceRoot) + clsid).c_str(), merit);
}

// Saturates instead of wrapping: 0xFFFFFFFE + 2 would become 0, the lowest merit, so it yields
// 0xFFFFFFFF.
DWORD PlusTwo(DWORD merit) { return merit >= 0xFFFFFFFDu ? 0xFFFFFFFFu : merit + 2; }

// Every write is attempted; the result is whether all of them succeeded.
template <size_t N>
bool WriteGroup(const char* const (&clsids)[N], DWORD merit) {
    bool all = true;
    // The call stands left of &&, so it runs even when all is already false; swapped, the first
    // failure would skip the remaining filters.
    for (const char* c : clsids) all = WriteInstance(c, merit) && all;
    return all;
}

// Waits in three stages once the process has started: a fixed sleep, up to 20 probes of the
// program file, then up to kRegistrationLimitMs for the exit, so a call can block for about 63
// seconds.
BOOL RunRegsvr32(const char* path, bool unregister) {
    if (!path) return FALSE;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
    plat::EnsureSystemRegsvr32();
    char system[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryA(system, MAX_PATH + 1);
    // Zero means failure, and a result above MAX_PATH is the size needed rather than a length
    // written. Past this check program is not empty, which back() requires.
    if (n == 0 || n > MAX_PATH) return FALSE;
    std::string program(system, n);
    if (program.back() != '\\') program += '\\';
    program += "Regsvr32.exe";
    std::string parameters = "/s ";
    if (unregister) parameters += "/u ";
    // Quoted so that a path with spaces reaches Regsvr32.exe as one argument.
    parameters += "\"" + std::string(path) + "\"";
    // Started as a process of our own (not through the shell) so that its exit code can be
    // read: a failed registration is reported as failing.
    std::string line = "\"" + program + "\" " + parameters;
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi))
        return FALSE;
    Sleep(kFixedWaitMs);
    // The image of a running program cannot be opened for writing; at most two seconds
    // more of that, as the installer expects.
    for (int i = 0; i < 20; ++i) {
        // With the program file gone, every open below would fail and use up the full two seconds.
        if (GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) break;
        HANDLE h = CreateFileA(program.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            break;
        }
        Sleep(100);
    }
    // Preset to failure, so that an exit code that cannot be read does not count as success.
    DWORD code = 1;
    const bool ended = WaitForSingleObject(pi.hProcess, kRegistrationLimitMs) == WAIT_OBJECT_0;
    if (ended) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return ended && code == 0 ? TRUE : FALSE;
}

}  // namespace

namespace meritsetter {

// The key must already hold a REG_BINARY FilterData of at least 8 bytes; otherwise nothing is
// written and the result is FALSE.
BOOL WriteFilterMerit(const char* keyPath, DWORD merit) {
    if (!keyPath) return FALSE;
    // Measure the value with a one-byte read.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    BYTE probe = 0;
    DWORD size = 1, type = 0;
    LONG r = RegQueryValueExA(key, "FilterData", nullptr, &type, &probe, &size);
    RegCloseKey(key);
    // ERROR_MORE_DATA is the expected answer and puts the real length in size. A missing value
    // gives another error, and one of 0 or 1 bytes reads successfully; both are rejected.
    if (r != ERROR_MORE_DATA || size <= 1) return FALSE;
    std::vector<BYTE> block(size, 0);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    DWORD length = size;
    r = RegQueryValueExA(key, "FilterData", nullptr, &type, block.data(), &length);
    RegCloseKey(key);
    // The value may have changed between the two reads, so the length must still match. Eight
    // bytes are the least that hold the merit at offsets 4 to 7.
    if (r != ERROR_SUCCESS || type != REG_BINARY || length != size || length < 8) return FALSE;
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<BYTE>((merit >> (8 * i)) & 0xFF);
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    r = RegSetValueExA(key, "FilterData", 0, REG_BINARY, block.data(), length);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? TRUE : FALSE;
}

}  // namespace meritsetter

extern "C" {

BOOL MeritsetterSetMerit(DWORD merit) {
    Sleep(kFixedWaitMs);
    bool all = WriteInstance(kVideoDecoder, merit);
    all = WriteInstance(kAudioDecoder, merit) && all;
    const DWORD splitter = PlusTwo(merit);
    all = WriteInstance(kSplitter, splitter) && all;
    // The test is on the raised value, so a merit of 0x005FFFFE is enough: plus 2 it is exactly
    // kNormal.
    if (splitter >= kNormal) all = WriteInstance(kCompanion, splitter) && all;
    return all ? TRUE : FALSE;
}

BOOL MeritsetterSetMerit2(DWORD merit, const char* instanceKey, DWORD secondMerit) {
    Sleep(kFixedWaitMs);
    bool all = WriteInstance(kVideoDecoder, merit);
    all = WriteInstance(kAudioDecoder, merit) && all;
    all = WriteInstance(kSplitter, PlusTwo(merit)) && all;
    // instanceKey is a full key path, not a CLSID, so it bypasses WriteInstance; secondMerit is
    // written as given, without the added 2.
    if (instanceKey) all = meritsetter::WriteFilterMerit(instanceKey, secondMerit) && all;
    return all ? TRUE : FALSE;
}

BOOL MeritsetterSetMerit3() {
    Sleep(kFixedWaitMs);
    const bool a = WriteGroup(kGroupA, kDoNotUse);
    const bool b = WriteGroup(kGroupB, kDoNotUse);
    bool decoders = WriteInstance(kVideoDecoder, kBelowNormal);
    decoders = WriteInstance(kAudioDecoder, kBelowNormal) && decoders;
    const bool splitter = WriteInstance(kSplitter, kBelowNormal);
    // All four results are computed before this line, so the || cannot skip a write.
    return a || b || decoders || splitter ? TRUE : FALSE;
}

BOOL MeritsetterRegSvr(const char* path) { return RunRegsvr32(path, false); }
BOOL MeritsetterUnRegSvr(const char* path) { return RunRegsvr32(path, true); }

}  // extern "C"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, MeritsetterSetMerit), DVDSUITE_EXPORT(2, MeritsetterSetMerit2),
                 DVDSUITE_EXPORT(3, MeritsetterSetMerit3), DVDSUITE_EXPORT(4, MeritsetterRegSvr),
                 DVDSUITE_EXPORT(5, MeritsetterUnRegSvr));
