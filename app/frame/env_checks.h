// Start-up checks that talk to the system: the packet-writing UDF driver must not hold any
// drive, and the per-user audio-converter switch is turned on while the program runs. The
// DirectX detection lives in app/base/dx_version.h.
#pragma once

#include "app/base/dx_version.h"
#include "platform/base/types.h"

// Device requests of the packet-writing UDF driver; each takes the drive index (0 for A to
// 25 for Z) as its first input byte.
#define UDF_IOCTL_SET_STATE 0x100E   // in: index, then the 32-bit state; no output
#define UDF_IOCTL_GET_STATE 0x100D   // out: the drive's 32-bit state
#define UDF_IOCTL_SERVES_DRIVE 0x1007  // out: 28 bytes (36 on a retry); success: the drive is served
#define UDF_IOCTL_DRIVE_STATUS 0x1002  // out: 24 bytes; bit 0 of the first: the drive is in use

#define UDF_SAVED_STATE_ENTRIES 35

// The packet-writing driver's device, "\\.\DUDUR". The program reaches it through this
// interface so that tests can script the driver's answers.
class IUdfDriverDevice {
public:
    virtual ~IUdfDriverDevice() = default;
    // FALSE when the driver is not installed.
    virtual BOOL Open() = 0;
    virtual BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) = 0;
    virtual void Close() = 0;
};

// Sets the device the checks use (null: the system's device) and returns the previous one.
IUdfDriverDevice* SetUdfDriverDevice(IUdfDriverDevice* device);

// TRUE when start-up may go on: the driver is not installed, or it holds no drive and every
// drive it serves reported its state (saved for RestoreUdfDriverStates).
BOOL CheckUdfDriverIdle();
// Sends the saved states back to the driver and empties the table.
void RestoreUdfDriverStates();
// The saved-state table (entries 0 to 25 for the drive letters; 0 means nothing saved).
const DWORD* GetSavedUdfDriverStates();

// Writes DWORD "Enable" (1 for any non-zero `on`, else 0) under HKEY_CURRENT_USER
// "Software\HALVERN\Filters\AudioConverter"; TRUE when the key and the value were written.
BOOL SetAudioConverterSwitch(int on);
