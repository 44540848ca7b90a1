// Hiding drives from the system's CD-ROM class and showing them again, and finding a
// drive's letter, through the outside device-access library; the storage bus of a drive.
#pragma once

#include <string>

#include "burnengine/drive/scsitransport.h"

// Storage bus of the drive at a letter (IOCTL_STORAGE_QUERY_PROPERTY on "\\.\X:"): 1 SCSI,
// 7 USB ...; 0 when the drive does not open or the query fails.
DWORD GetStorageBusType(char letter);

class CDriveHider {
public:
    explicit CDriveHider(HMODULE libraryModule);
    // For tests of the older systems' paths.
    void SetSystemVersion(const SystemVersion& version);

    // The device-access library's answer; 1 when hiding is not available; 0 for a drive
    // without a device number from Windows 2000 on (nothing is called).
    int HideDrive(const QKDriveEntry& entry);
    int ShowDrive(const QKDriveEntry& entry);
    // The entry's drive letter; 'A' when the older systems' device list does not hold it.
    char GetDriveLetter(const QKDriveEntry& entry);
    // 1 and the 3-byte address (adapter, target, LUN) of the drive at the letter, else 0.
    BOOL FindDeviceByLetter(char letter, BYTE address[3]);
    // "(E:) VENDOR PRODUCT REV" in the long form, "(E:) PRODUCT" otherwise.
    std::string FormatDriveName(const QKDriveEntry& entry, BOOL longForm);

private:
    int Switch(const QKDriveEntry& entry, bool hide);
    bool Win2000OrLater() const;

    SystemVersion version_;
    bool available_ = false;
    const DevAccessLibrary* lib_ = nullptr;
};
