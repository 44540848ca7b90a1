#include "app/frame/env_checks.h"

#include <cstring>

#include "app/base/tool.h"
#include "platform/kernel/fileapi.h"
#include "platform/registry/registry.h"

namespace {

constexpr int kDriveCount = 26;

// The driver's device as the system offers it.
class SystemUdfDevice : public IUdfDriverDevice {
public:
    BOOL Open() override {
        if (Ferrin::CTool::IsWindowsNT())
            handle_ = CreateFileW(L"\\\\.\\DUDUR", 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        else
            handle_ = CreateFileW(L"\\\\.\\DUDUR", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OVERLAPPED,
                                  nullptr);
        return handle_ != INVALID_HANDLE_VALUE;
    }
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) override {
        DWORD returned = 0;
        return DeviceIoControl(handle_, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr);
    }
    void Close() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

SystemUdfDevice g_systemDevice;
IUdfDriverDevice* g_device = &g_systemDevice;
DWORD g_savedStates[UDF_SAVED_STATE_ENTRIES] = {};

BOOL ServesDrive(IUdfDriverDevice& device, BYTE drive) {
    BYTE out[36] = {};
    return device.Control(UDF_IOCTL_SERVES_DRIVE, &drive, 1, out, 28) ||
           device.Control(UDF_IOCTL_SERVES_DRIVE, &drive, 1, out, 36);
}

BOOL DriveInUse(IUdfDriverDevice& device, BYTE drive) {
    BYTE out[24] = {};
    return device.Control(UDF_IOCTL_DRIVE_STATUS, &drive, 1, out, 24) && (out[0] & 1);
}

// Sends every saved state back through the open device and empties the table.
void RestoreThrough(IUdfDriverDevice& device) {
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const DWORD state = g_savedStates[drive];
        if (!state) continue;
        const BYTE in[5] = {static_cast<BYTE>(drive), static_cast<BYTE>(state), static_cast<BYTE>(state >> 8),
                            static_cast<BYTE>(state >> 16), static_cast<BYTE>(state >> 24)};
        device.Control(UDF_IOCTL_SET_STATE, in, sizeof(in), nullptr, 0);
    }
    std::memset(g_savedStates, 0, sizeof(g_savedStates));
}

}  // namespace

IUdfDriverDevice* SetUdfDriverDevice(IUdfDriverDevice* device) {
    IUdfDriverDevice* old = g_device;
    g_device = device ? device : &g_systemDevice;
    return old;
}

BOOL CheckUdfDriverIdle() {
    IUdfDriverDevice& device = *g_device;
    if (!device.Open()) return TRUE;
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const BYTE index = static_cast<BYTE>(drive);
        if (ServesDrive(device, index) && DriveInUse(device, index)) {
            device.Close();
            return FALSE;
        }
    }
    std::memset(g_savedStates, 0, sizeof(g_savedStates));
    for (int drive = 0; drive < kDriveCount; ++drive) {
        BYTE index = static_cast<BYTE>(drive);
        if (!ServesDrive(device, index)) continue;
        BYTE out[4] = {};
        const BOOL answered = device.Control(UDF_IOCTL_GET_STATE, &index, 1, out, 4);
        const DWORD state = static_cast<DWORD>(out[0]) | (static_cast<DWORD>(out[1]) << 8) |
                            (static_cast<DWORD>(out[2]) << 16) | (static_cast<DWORD>(out[3]) << 24);
        if (!answered || state == 0) {
            RestoreThrough(device);
            device.Close();
            return FALSE;
        }
        g_savedStates[drive] = state;
    }
    device.Close();
    return TRUE;
}

void RestoreUdfDriverStates() {
    IUdfDriverDevice& device = *g_device;
    if (!device.Open()) return;
    RestoreThrough(device);
    device.Close();
}

const DWORD* GetSavedUdfDriverStates() { return g_savedStates; }

BOOL SetAudioConverterSwitch(int on) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\HALVERN\\Filters\\AudioConverter", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const DWORD value = on ? 1 : 0;
    const LONG result = RegSetValueExW(key, L"Enable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}
