// The drive table: which drive letters exist and what each one is.
//
// The table is the file "drives.ini" in the settings root (UTF-8), one section:
//
//   [Drives]
//   C=folder:/
//   X=folder:/srv/media
//   E=device:linux:/dev/sr0
//
// A folder letter is a file-system drive rooted at that folder; a device letter is an
// optical drive whose entry the SCSI layer interprets (provider and device id). "C:" is "/"
// unless the table maps C itself, so a table that only adds letters keeps the system drive.
// A missing file means only "C:". Malformed lines are skipped. The file is re-read when it
// changes on disk. Path resolution (FindDriveMappingForPath, under every file call) looks
// at the file no more than once a second: an edit made behind the layer's back reaches it
// within that second, or at once after RefreshDriveTable or any other call that reads the
// table; a change through WriteDriveTable, or another settings root, counts at once.
//
// The SCSI layer adds what it discovers (optical drives under /sys/class/block) through
// SetExtraDriveProvider: its letters join the table's, and a letter that the table names
// keeps the table's meaning. It also decides the type of its device letters through
// SetDriveTypeResolver.
#pragma once

#include <string>
#include <vector>

#include "platform/base/errors.h"

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

#define FILE_CASE_SENSITIVE_SEARCH 0x00000001
#define FILE_CASE_PRESERVED_NAMES 0x00000002
#define FILE_UNICODE_ON_DISK 0x00000004
#define FILE_PERSISTENT_ACLS 0x00000008
#define FILE_FILE_COMPRESSION 0x00000010
#define FILE_SUPPORTS_SPARSE_FILES 0x00000040
#define FILE_READ_ONLY_VOLUME 0x00080000

namespace plat {

struct DriveMapping {
    wchar_t letter;         // 'A'..'Z'
    bool isFolder;          // folder letter (true) or optical device (false)
    std::string folder;     // folder letters: absolute file-system folder
    std::string provider;   // device letters: the device provider's name
    std::string deviceId;   // device letters: the provider's id of the device
};

// The entries of drives.ini (without the implicit "C:" and without discovered drives).
std::vector<DriveMapping> ReadDriveTable();

// Replaces drives.ini: writes a new file beside it and renames it over the old one, so a
// reader never sees half a table. Letters must be A..Z and folders absolute, else FALSE
// with ERROR_INVALID_PARAMETER and nothing is written.
BOOL WriteDriveTable(const std::vector<DriveMapping>& drives);

// Forgets the parsed table, so the next look-up reads drives.ini again.
void RefreshDriveTable();

// Every drive in effect, sorted by letter: the table, the implicit "C:" and the drives
// that the extra-drive provider reports for letters the table leaves free.
std::vector<DriveMapping> GetDriveMappings();

// The mapping of one letter; false when the letter is not in use.
bool FindDriveMapping(wchar_t letter, DriveMapping& mapping);
// The same for resolving a path, with the table looked at no more than once a second.
bool FindDriveMappingForPath(wchar_t letter, DriveMapping& mapping);

// Decides the GetDriveType value of a device letter; 0 (DRIVE_UNKNOWN) leaves the default
// (DRIVE_CDROM).
using DriveTypeResolver = UINT (*)(wchar_t letter);
void SetDriveTypeResolver(DriveTypeResolver resolver);

// Reports drives found on the machine (device letters, normally from D: on). Null removes
// the provider.
using ExtraDriveProvider = std::vector<DriveMapping> (*)();
void SetExtraDriveProvider(ExtraDriveProvider provider);

}  // namespace plat

DWORD GetLogicalDrives();
DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer);
DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);
UINT GetDriveTypeA(LPCSTR rootPath);
UINT GetDriveTypeW(LPCWSTR rootPath);
BOOL GetVolumeInformationA(LPCSTR rootPath, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize);
BOOL GetVolumeInformationW(LPCWSTR rootPath, LPWSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize);
// Space of the volume that holds a folder (any existing folder, not only a root).
BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);
BOOL GetDiskFreeSpaceW(LPCWSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);
BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeBytesAvailable,
                         PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFreeBytes);
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailable,
                         PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFreeBytes);

inline DWORD GetLogicalDriveStrings(DWORD n, LPSTR b) { return GetLogicalDriveStringsA(n, b); }
inline DWORD GetLogicalDriveStrings(DWORD n, LPWSTR b) { return GetLogicalDriveStringsW(n, b); }
inline UINT GetDriveType(LPCSTR root) { return GetDriveTypeA(root); }
inline UINT GetDriveType(LPCWSTR root) { return GetDriveTypeW(root); }
inline BOOL GetVolumeInformation(LPCSTR r, LPSTR v, DWORD vn, LPDWORD s, LPDWORD m, LPDWORD f,
                                 LPSTR fs, DWORD fsn) {
    return GetVolumeInformationA(r, v, vn, s, m, f, fs, fsn);
}
inline BOOL GetVolumeInformation(LPCWSTR r, LPWSTR v, DWORD vn, LPDWORD s, LPDWORD m,
                                 LPDWORD f, LPWSTR fs, DWORD fsn) {
    return GetVolumeInformationW(r, v, vn, s, m, f, fs, fsn);
}
inline BOOL GetDiskFreeSpace(LPCSTR r, LPDWORD a, LPDWORD b, LPDWORD c, LPDWORD d) {
    return GetDiskFreeSpaceA(r, a, b, c, d);
}
inline BOOL GetDiskFreeSpace(LPCWSTR r, LPDWORD a, LPDWORD b, LPDWORD c, LPDWORD d) {
    return GetDiskFreeSpaceW(r, a, b, c, d);
}
inline BOOL GetDiskFreeSpaceEx(LPCSTR d, PULARGE_INTEGER a, PULARGE_INTEGER t, PULARGE_INTEGER f) {
    return GetDiskFreeSpaceExA(d, a, t, f);
}
inline BOOL GetDiskFreeSpaceEx(LPCWSTR d, PULARGE_INTEGER a, PULARGE_INTEGER t,
                               PULARGE_INTEGER f) {
    return GetDiskFreeSpaceExW(d, a, t, f);
}
