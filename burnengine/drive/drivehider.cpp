#include "burnengine/drive/drivehider.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "burnengine/drive/devaccess.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/system.h"
#include "platform/scsi/ntddscsi.h"

DWORD GetStorageBusType(char letter) {
    char path[] = "\\\\.\\A:";
    path[4] = letter;
    HANDLE device = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (device == INVALID_HANDLE_VALUE) return 0;
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<BYTE> reply(4096);
    DWORD returned = 0;
    DWORD bus = 0;
    if (DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), reply.data(),
                        static_cast<DWORD>(reply.size()), &returned, nullptr) &&
        returned >= sizeof(STORAGE_DEVICE_DESCRIPTOR))
        bus = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(reply.data())->BusType;
    CloseHandle(device);
    return bus;
}

CDriveHider::CDriveHider(HMODULE libraryModule) {
    SetSystemVersion(ReportedSystemVersion());
    lib_ = LoadDevAccessLibrary(libraryModule);
}

void CDriveHider::SetSystemVersion(const SystemVersion& version) {
    version_ = version;
    available_ = version.platform == VER_PLATFORM_WIN32_WINDOWS ||
                 (version.platform == VER_PLATFORM_WIN32_NT && version.major >= 4);
}

bool CDriveHider::Win2000OrLater() const { return version_.platform == VER_PLATFORM_WIN32_NT && version_.major >= 5; }

int CDriveHider::Switch(const QKDriveEntry& entry, bool hide) {
    if (!available_) return 1;
    auto call = lib_ ? (hide ? lib_->hide : lib_->show) : nullptr;
    if (Win2000OrLater()) {
        if (entry.deviceNumber == 255 || !call) return 0;
        return call(entry.deviceNumber, 0, 0);
    }
    if (!call) return 0;
    return call(entry.adapter, entry.target, entry.lun);
}

int CDriveHider::HideDrive(const QKDriveEntry& entry) { return Switch(entry, true); }
int CDriveHider::ShowDrive(const QKDriveEntry& entry) { return Switch(entry, false); }

char CDriveHider::GetDriveLetter(const QKDriveEntry& entry) {
    if (Win2000OrLater()) {
        if (entry.lun > 64) return static_cast<char>(entry.lun);
        int letter = lib_ && lib_->driveLetter ? lib_->driveLetter(entry.adapter) : 0;
        return static_cast<char>(letter);
    }
    BYTE records[32 * 4] = {};
    int count = lib_ && lib_->deviceList ? lib_->deviceList(records, 32) : 0;
    if (count > 32) count = 32;
    for (int i = 0; i < count; ++i) {
        const BYTE* r = records + 4 * i;
        if (r[1] == entry.adapter && r[2] == entry.target && r[3] == entry.lun) return static_cast<char>(r[0]);
    }
    return 'A';
}

BOOL CDriveHider::FindDeviceByLetter(char letter, BYTE address[3]) {
    int wanted = std::toupper(static_cast<unsigned char>(letter));
    if (Win2000OrLater()) {
        int n = DevAccessNumberOfLetter(lib_, static_cast<char>(wanted));
        if (n < 0) return FALSE;
        address[0] = static_cast<BYTE>(n);
        address[1] = 0;
        address[2] = 0;
        return TRUE;
    }
    BYTE records[32 * 4] = {};
    int count = lib_ && lib_->deviceList ? lib_->deviceList(records, 32) : 0;
    if (count > 32) count = 32;
    for (int i = 0; i < count; ++i) {
        const BYTE* r = records + 4 * i;
        if (std::toupper(r[0]) == wanted) {
            address[0] = r[1];
            address[1] = r[2];
            address[2] = r[3];
            return TRUE;
        }
    }
    return FALSE;
}

std::string CDriveHider::FormatDriveName(const QKDriveEntry& entry, BOOL longForm) {
    char text[128];
    char letter = GetDriveLetter(entry);
    if (longForm)
        std::snprintf(text, sizeof(text), "(%c:) %.8s %.16s %.4s", letter, entry.vendor, entry.product, entry.revision);
    else
        std::snprintf(text, sizeof(text), "(%c:) %.16s", letter, entry.product);
    return text;
}
