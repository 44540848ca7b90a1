// Objects behind handles that take part in ReadFile/WriteFile/DeviceIoControl: files,
// pipes, devices. The kernel's file functions look the handle up as an IoObject and
// forward the call, so each kind of object keeps its own rules in one place.
//
// Paths in the device namespace ("\\.\pipe\NAME", "\\.\D:", "\\.\SCSI0:") are opened by
// openers registered by prefix; CreateFile hands such a path to the opener with the
// longest matching prefix (compared without regard to ASCII case).
#pragma once

#include <string>

#include "platform/base/handles.h"

namespace plat {

class IoObject : public KernelObject {
public:
    // Reads up to `size` bytes. With `overlapped` the object may complete later and
    // return FALSE with ERROR_IO_PENDING, as Windows does.
    virtual BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
    virtual BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
    virtual BOOL Flush() { return TRUE; }
    virtual BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD* returned, OVERLAPPED* overlapped) {
        (void)code, (void)in, (void)inSize, (void)out, (void)outSize, (void)returned,
            (void)overlapped;
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
};

struct DeviceOpenRequest {
    std::wstring path;  // the whole path as given, e.g. L"\\\\.\\pipe\\svc"
    DWORD desiredAccess;
    DWORD shareMode;
    DWORD creationDisposition;
    DWORD flagsAndAttributes;
};

// Returns a new handle, or INVALID_HANDLE_VALUE with the last error set.
typedef HANDLE (*DeviceOpener)(const DeviceOpenRequest& request);

// Registers an opener for a device-namespace prefix (e.g. L"\\\\.\\pipe\\"). A later
// registration of the same prefix replaces the earlier one.
void RegisterDeviceOpener(const std::wstring& prefix, DeviceOpener opener);

// The opener for a path, or null when no prefix matches.
DeviceOpener FindDeviceOpener(const std::wstring& path);

}  // namespace plat
