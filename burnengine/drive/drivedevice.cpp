#include "burnengine/drive/drivedevice.h"

#include <cstdio>
#include <cstring>

#include "burnengine/api/lasterror.h"
#include "burnengine/drive/drivehider.h"
#include "burnengine/drive/scsitransport.h"
#include "burnengine/image/track/tracklist.h"
#include "drivers/core/utility.h"
#include "platform/kernel/system.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/registry/privprofile.h"
#include "platform/registry/registry.h"

namespace {

// The words of the full drive-information record (ordinal 47).
struct CapWords {
    DWORD a, b, c, d;  // +44, +48, +52, +56
};

CapWords Caps(CDriverProxy* proxy) {
    BYTE record[256] = {};
    if (proxy) proxy->GetDriveInfo3(record);
    CapWords w;
    std::memcpy(&w.a, record + 44, 4);
    std::memcpy(&w.b, record + 48, 4);
    std::memcpy(&w.c, record + 52, 4);
    std::memcpy(&w.d, record + 56, 4);
    return w;
}

// The medium record (ordinal 48, third layout); false when the driver fails.
struct MediumFacts {
    BYTE profile;     // +37
    WORD trackCount;  // +62
    DWORD state64;    // +64
};

bool ReadMedium(CDriverProxy* proxy, MediumFacts* facts) {
    BYTE record[256] = {};
    record[69] = 3;
    if (proxy->GetMediaInfo3(record) != 0) return false;
    facts->profile = record[37];
    std::memcpy(&facts->trackCount, record + 62, 2);
    std::memcpy(&facts->state64, record + 64, 4);
    return true;
}

// Words +4 and +8 of a track's record (ordinal 49, third layout, basic fields).
bool ReadTrack(CDriverProxy* proxy, DWORD track, DWORD* length, DWORD* start) {
    BYTE record[256] = {};
    record[53] = 2;
    if (proxy->GetTrackInfo3(track, record) != 0) return false;
    std::memcpy(length, record + 4, 4);
    std::memcpy(start, record + 8, 4);
    return true;
}

bool ProfileIn(WORD profile, std::initializer_list<WORD> list) {
    for (WORD p : list)
        if (p == profile) return true;
    return false;
}

bool SingleTrackKind(int kind, bool withKind30) {
    return kind == 0 || kind == 1 || (withKind30 && kind == 30) || (kind >= 38 && kind <= 41);
}

DWORD DvdRamEnumCount() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\dvdram\\Enum", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0;
    DWORD value = 0, type = 0, size = sizeof(value);
    if (RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(key);
    return value;
}

// Mount state of a drive whose medium a separate file-system driver may mount: 1 when the
// drive's letter is a removable drive, else 0. The letter comes from the drive's address at
// the start of the drive-information record, laid out as the drive's entry.
DWORD MountStateOfLetter(const BYTE* driveInfo) {
    QKDriveEntry entry{};
    std::memcpy(&entry, driveInfo, sizeof(entry));
    CDriveHider hider(LibraryModule());
    const char letter = hider.GetDriveLetter(entry);
    const char root[4] = {letter, ':', '\\', '\0'};
    return letter && GetDriveTypeA(root) == DRIVE_REMOVABLE ? 1 : 0;
}

DWORD WordAt(const BYTE* record, int offset) {
    DWORD word = 0;
    std::memcpy(&word, record + offset, 4);
    return word;
}

bool Windows2000() {
    SystemVersion v = ReportedSystemVersion();
    return v.platform == VER_PLATFORM_WIN32_NT && v.major == 5 && v.minor == 0;
}

}  // namespace

WORD MediumProfile(CDriverProxy* proxy) {
    WORD profile = 0;
    if (!proxy || proxy->GetProfile(&profile) != 0) return 0;
    return profile;
}

// ---- CDriveDevice ---------------------------------------------------------------------------

BOOL CDriveDevice::SupportsDvdRead(CDriverProxy* proxy) { return (Caps(proxy).a >> 18) & 1; }
BOOL CDriveDevice::SupportsDvdWrite(CDriverProxy* proxy) { return (Caps(proxy).a >> 19) & 1; }

BOOL CDriveDevice::IsDvdMedium(CDriverProxy* proxy) {
    if (!SupportsDvdRead(proxy)) return FALSE;
    DWORD flag = 0;
    if (proxy->IsDVD(&flag) != 0) return FALSE;
    return flag ? TRUE : FALSE;
}

BOOL CDriveDevice::IsCssMedium(CDriverProxy* proxy) {
    return IsDvdMedium(proxy) && proxy->GetCSS() != 0 ? TRUE : FALSE;
}

BOOL CDriveDevice::IsDvdPlusRwMedium(CDriverProxy* proxy, DWORD* lastBlock) {
    if (lastBlock) *lastBlock = 0;
    if (!((Caps(proxy).a >> 21) & 1) || !IsDvdMedium(proxy)) return FALSE;
    MediumFacts medium;
    if (!ReadMedium(proxy, &medium) || medium.profile != kProfileDvdPlusRw) return FALSE;
    DWORD length = 0, start = 0;
    if (lastBlock && medium.trackCount > 0 && ReadTrack(proxy, 1, &length, &start)) *lastBlock = length - 1;
    return TRUE;
}

BOOL CDriveDevice::IsDvdRamMedium(CDriverProxy* proxy, DWORD* lastBlock, DWORD* hardProtect) {
    if (lastBlock) *lastBlock = 0;
    if (hardProtect) *hardProtect = 0;
    if (!((Caps(proxy).c >> 6) & 1) || MediumProfile(proxy) != kProfileDvdRam) return FALSE;
    MediumFacts medium;
    if (!ReadMedium(proxy, &medium)) return FALSE;
    DWORD length = 0, start = 0;
    if (lastBlock && medium.trackCount > 0 && ReadTrack(proxy, 1, &length, &start)) *lastBlock = length - 1;
    if (hardProtect) *hardProtect = proxy->IsDVDRamHardProtect() ? 1 : 0;
    return TRUE;
}

BOOL CDriveDevice::IsDvdPlusMedium(CDriverProxy* proxy) {
    if (!SupportsDvdWrite(proxy)) return FALSE;
    return ProfileIn(MediumProfile(proxy), {kProfileDvdPlusRw, kProfileDvdPlusR, kProfileDvdPlusRDualLayer});
}

BOOL CDriveDevice::SupportsWriteVerify(CDriverProxy* proxy) { return (Caps(proxy).c >> 11) & 1; }

BOOL CDriveDevice::CanWriteDvd(DWORD trackCount, CDriverProxy* proxy, BOOL dvdWanted) {
    const BOOL dvd = IsDvdMedium(proxy);
    if (!dvd && !dvdWanted) return TRUE;
    return dvd && dvdWanted && SupportsDvdWrite(proxy) && trackCount < 2;
}

BOOL CDriveDevice::IsSingleTrackLayout(DWORD trackCount, int firstTrackKind, CDriverProxy* proxy) {
    const WORD profile = MediumProfile(proxy);
    if (ProfileIn(profile, {kProfileDvdRam, kProfileDvdPlusRw, kProfileDvdPlusR, kProfileDvdPlusRDualLayer})) {
        if (trackCount >= 2) return FALSE;
        if (SingleTrackKind(firstTrackKind, true)) return TRUE;
        if (firstTrackKind == 43) return IsDvdRamMedium(proxy, nullptr, nullptr);
        return FALSE;
    }
    if (!IsDvdMedium(proxy)) return TRUE;
    if (trackCount >= 2) return FALSE;
    return SingleTrackKind(firstTrackKind, false);
}

DWORD CDriveDevice::IsDvdRamDriverInstalled() {
    SystemVersion v = ReportedSystemVersion();
    if (v.platform == VER_PLATFORM_WIN32_WINDOWS) {
        HANDLE device = CreateFileA("\\\\.\\MKERAM", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) return 0;
        CloseHandle(device);
        return 1;
    }
    return Windows2000() ? DvdRamEnumCount() : 0;
}

DWORD CDriveDevice::GetDvdRamMountState(const BYTE* driveInfo) {
    if (!driveInfo || !((WordAt(driveInfo, 52) >> 6) & 1) || !IsDvdRamDriverInstalled()) return 2;
    return MountStateOfLetter(driveInfo);
}

DWORD CDriveDevice::GetDvdRamMountStateOf(CDriverProxy* proxy) {
    BYTE record[256] = {};
    if (proxy) proxy->GetDriveInfo3(record);
    return GetDvdRamMountState(record);
}

BOOL CDriveDevice::AlwaysAccept(ULONG_PTR, ULONG_PTR, ULONG_PTR) { return TRUE; }

std::string CDriveDevice::HostFile(const char* name) const {
    std::string folder = hostFolder_;
    if (folder.empty()) {
        char buffer[MAX_PATH * 2] = {};
        drvcore::GetModuleFolder(nullptr, buffer, sizeof(buffer));
        folder = buffer;
    }
    return folder + name;
}

DWORD CDriveDevice::GetRamCheckLength() {
    return GetPrivateProfileIntA("RamCheck", "RamCheck_Len", 16, HostFile("RAMCHECK.INI").c_str());
}

DWORD CDriveDevice::GetRamCheckTimes() {
    return GetPrivateProfileIntA("RamCheck", "RamCheck_Times", 4, HostFile("RAMCHECK.INI").c_str());
}

DWORD CDriveDevice::GetRamCheckPercent() {
    int value = static_cast<int>(GetPrivateProfileIntA("RamCheck", "RamCheck_Percents", 1, HostFile("RAMCHECK.INI").c_str()));
    return value <= 0 || value > 100 ? 1 : static_cast<DWORD>(value);
}

DWORD CDriveDevice::GetRamCheckDataBlocks(std::string* path, DWORD* blocks) {
    const std::string file = HostFile("RAMCHECK.DAT");
    if (path) *path = file;
    if (blocks) *blocks = 0;
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    DWORD low = GetFileSize(handle, &high);
    CloseHandle(handle);
    const unsigned long long size = (static_cast<unsigned long long>(high) << 32) | low;
    const DWORD count = static_cast<DWORD>(size / 2048);
    if (blocks) *blocks = count;
    return count;
}

BOOL CDriveDevice::HasOwnVolumeMark(CDriverProxy* proxy) {
    if (!IsDvdRamMedium(proxy, nullptr, nullptr)) return FALSE;
    BYTE block[2048] = {};
    proxy->ReadEx(0, 0, 1, nullptr, 2048, 0);
    int result = proxy->ReadEx(1, 16, 1, block, 2048, 0);
    proxy->ReadEx(2, 0, 0, nullptr, 0, 0);
    if (result != 0) return FALSE;
    return block[0] == 1 && block[1] == 'C' && block[2] == 'D' && block[883] == 0xB2;
}

BOOL CDriveDevice::IsDvdRam26(CDriverProxy* proxy) {
    if (!IsDvdRamMedium(proxy, nullptr, nullptr)) return FALSE;
    DWORD capacity = 0;
    proxy->GetCapacity(&capacity);
    return capacity > 1218957 && capacity < 1218961;
}

BOOL CDriveDevice::IsAppendableDvdMinus(BOOL trackListAppendable, CDriverProxy* proxy) {
    if (!SupportsDvdWrite(proxy)) return FALSE;
    if (!ProfileIn(MediumProfile(proxy), {kProfileDvdMinusR, kProfileDvdMinusRwRestricted,
                                          kProfileDvdMinusRwSequential, kProfileDvdMinusRwDualLayer}))
        return FALSE;
    DWORD address = 0;
    if (proxy->GetFirstWriteAddress(&address) == 0 && address != 0) return TRUE;
    return trackListAppendable;
}

BOOL CDriveDevice::IsDvdMinusRw(BOOL trackListAppendable, CDriverProxy* proxy) {
    if (!IsAppendableDvdMinus(trackListAppendable, proxy)) return FALSE;
    return ProfileIn(MediumProfile(proxy), {kProfileDvdMinusRwRestricted, kProfileDvdMinusRwSequential,
                                            kProfileDvdMinusRwDualLayer, kProfileHdDvdRw});
}

BOOL CDriveDevice::GetBca(CDriverProxy* proxy, BYTE* data, DWORD* length) {
    if (length) *length = 0;
    if (!data || !length || !IsDvdMedium(proxy)) return FALSE;
    proxy->GetBCA(data, length);
    return *length != 0;
}

BOOL CDriveDevice::IsDvdRDualLayerJump(CDriverProxy* proxy) {
    return IsDvdMedium(proxy) && MediumProfile(proxy) == kProfileDvdMinusRDualLayerJump;
}

BOOL CDriveDevice::IsHdDvdKind(CDriverProxy* proxy) {
    return ProfileIn(MediumProfile(proxy), {0x50, 0x51, 0x52, 0x53, 0x58, 0x5A});
}

BOOL CDriveDevice::IsHdDvdRwMedium(CDriverProxy* proxy, DWORD* blocks) {
    if (blocks) *blocks = 0;
    const CapWords w = Caps(proxy);
    if (!((w.d >> 16) & 1) && !((w.d >> 17) & 1)) return FALSE;
    if (!ProfileIn(MediumProfile(proxy), {kProfileHdDvdRw, kProfileHdDvdRwDualLayer})) return FALSE;
    DWORD length = 0, start = 0;
    if (blocks && ReadTrack(proxy, 1, &length, &start)) *blocks = length;
    return TRUE;
}

BOOL CDriveDevice::GetAacs(CDriverProxy* proxy, BYTE* data, DWORD* length) {
    if (length) *length = 0;
    if (!data || !length || !IsHdDvdKind(proxy)) return FALSE;
    proxy->GetAACS(data, length);
    return *length != 0;
}

// ---- CDvdRamDriver ----------------------------------------------------------------------------

BOOL CDvdRamDriver::SupportsBdRead(CDriverProxy* proxy) { return (Caps(proxy).d >> 4) & 1; }
BOOL CDvdRamDriver::SupportsBdWrite(CDriverProxy* proxy) { return (Caps(proxy).d >> 5) & 1; }
BOOL CDvdRamDriver::SupportsBdOption(CDriverProxy* proxy) { return (Caps(proxy).d >> 8) & 1; }

BOOL CDvdRamDriver::IsSingleTrackBdLayout(DWORD trackCount, int firstTrackKind, CDriverProxy* proxy) {
    if (!ProfileIn(MediumProfile(proxy), {kProfileBdRSrm, kProfileBdRRrm, kProfileBdRe})) return TRUE;
    return trackCount < 2 && SingleTrackKind(firstTrackKind, true);
}

DWORD CDvdRamDriver::GetBdMountStateOf(CDriverProxy* proxy) {
    BYTE record[256] = {};
    if (proxy) proxy->GetDriveInfo3(record);
    return GetBdMountState(record);
}

DWORD CDvdRamDriver::GetBdMountState(const BYTE* driveInfo) {
    if (!driveInfo || !((WordAt(driveInfo, 56) >> 3) & 1) || !IsDvdRamDriverVersionOk()) return 2;
    return MountStateOfLetter(driveInfo);
}

BOOL CDvdRamDriver::AlwaysAccept(ULONG_PTR, ULONG_PTR, ULONG_PTR) { return TRUE; }

BOOL CDvdRamDriver::IsDvdRamDriverVersionOk() {
    if (!Windows2000() || DvdRamEnumCount() == 0) return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Panasonic ODSD\\DVD-RAM Driver", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return FALSE;
    char text[64] = {};
    DWORD type = 0, size = sizeof(text) - 1;
    LONG status = RegQueryValueExA(key, "Version", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return FALSE;
    int v[4] = {};
    if (std::sscanf(text, "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]) < 2) return FALSE;
    return v[0] > 4 && v[1] > 0;
}

BOOL CDvdRamDriver::GetBdReSize(CDriverProxy* proxy, DWORD* blocks) {
    if (blocks) *blocks = 0;
    if (!SupportsBdWrite(proxy) || MediumProfile(proxy) != kProfileBdRe) return FALSE;
    DWORD length = 0, start = 0;
    if (blocks && ReadTrack(proxy, 1, &length, &start)) *blocks = (length + 31) / 32 * 32;
    return TRUE;
}

BOOL CDvdRamDriver::GetBdRNextAddress(CDriverProxy* proxy, DWORD* blocks) {
    if (blocks) *blocks = 0;
    if (!SupportsBdWrite(proxy) || !ProfileIn(MediumProfile(proxy), {kProfileBdRSrm, kProfileBdRRrm})) return FALSE;
    MediumFacts medium;
    DWORD length = 0, start = 0;
    if (blocks && ReadMedium(proxy, &medium) && medium.trackCount > 0 &&
        ReadTrack(proxy, medium.trackCount, &length, &start))
        *blocks = (length + start + 31) / 32 * 32;
    return TRUE;
}

BOOL CDvdRamDriver::IsBdMedium(CDriverProxy* proxy) {
    if (!SupportsBdRead(proxy)) return FALSE;
    DWORD flag = 0;
    if (proxy->IsBD(&flag) != 0) return FALSE;
    return flag ? TRUE : FALSE;
}

BOOL CDvdRamDriver::IsBdRUsable(CDriverProxy* proxy) {
    if (MediumProfile(proxy) == kProfileBdRSrm) {
        MediumFacts medium;
        return ReadMedium(proxy, &medium) && medium.state64 != 0;
    }
    return IsBdMedium(proxy) ? FALSE : TRUE;
}

// ---- CDdcdCheck ------------------------------------------------------------------------------

int CDdcdCheck::Attach(DWORD value) {
    value_ = value;
    return 1;
}

BOOL CDdcdCheck::SupportsDdcd(CDriverProxy* proxy) { return (Caps(proxy).a & 0x4000000) ? TRUE : FALSE; }

BOOL CDdcdCheck::IsDdcdMedium(CDriverProxy* proxy) {
    if (!SupportsDdcd(proxy)) return FALSE;
    DWORD flag = 0;
    return proxy->IsDDCD(&flag) == 0 && flag != 0 ? TRUE : FALSE;
}

BOOL CDdcdCheck::IsSingleDataTrackList(CTrackList* list, DWORD* flag) {
    if (flag) *flag = 0;
    if (!list || list->GetTrackCount() != 1) return FALSE;
    CTrack* track = list->GetTrack(1);
    if (!track) return FALSE;
    const int kind = track->GetKind(nullptr);
    if (flag && kind == 0) *flag = 1;
    return kind == 30 || kind == 31 ? TRUE : FALSE;
}

BOOL CDdcdCheck::CanWriteDdcd(CTrackList* list, CDriverProxy* proxy, BOOL wanted) {
    if ((IsDdcdMedium(proxy) != FALSE) == (wanted != FALSE)) return TRUE;
    if (!list || list->GetSessionCount() > 1) return FALSE;
    const int count = list->GetTrackCount();
    for (int n = 1; n <= count; ++n) {
        CTrack* track = list->GetTrack(n);
        if (!track || track->GetModeCode() == kModeAudio) return FALSE;
    }
    for (int session = 1; session <= list->GetSessionCount(); ++session) {
        int first = 0, last = 0;
        if (list->GetSessionTracks(session, &first, &last) != 0 || first != last) return FALSE;
    }
    return TRUE;
}
