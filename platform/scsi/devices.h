// The optical drives as Windows device objects: CreateFile on "\\.\X:" (an optical
// letter), "\\.\CdRomN" and "\\.\ScsiN:" gives a handle whose DeviceIoControl serves the
// SCSI pass-through and query requests of ntddscsi.h. The packet-writing devices
// "\\.\DUDUR" and "\\.\MKERAM" do not exist here and fail to open with
// ERROR_FILE_NOT_FOUND.
//
// Loading plat_scsi installs the openers (and the drive-type answer for optical letters);
// InstallDeviceSupport does it again explicitly and may be called any number of times.
#pragma once

#include <string>

#include "platform/base/io.h"

namespace plat::scsi {

void InstallDeviceSupport();

// The opener behind the registered prefixes, for callers that hold a path already.
HANDLE OpenScsiDevicePath(const DeviceOpenRequest& request);

// Whether a letter is an optical drive (for GetDriveType's DRIVE_CDROM).
bool IsOpticalLetter(wchar_t letter);

}  // namespace plat::scsi
