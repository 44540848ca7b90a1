// The outside device-access library ("cdrvlvsd.dll"), bound by export ordinal, and the
// rule by which the drive layer finds the outside modules it loads: beside the recording
// library, by full path. The library never makes its folder the process's current folder
// to load a module by bare name, which would change relative paths for the whole host
// program and let a module of that name elsewhere take its place.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/scsi/aspi.h"

// "<folder of module>\name" (the running program's folder for a null module).
std::string ModuleSibling(HMODULE module, const char* name);

// The device-access library's entry points by ordinal; an entry the library lacks is null.
struct DevAccessLibrary {
    int (*hide)(BYTE device, BYTE target, BYTE lun);           // 2
    int (*show)(BYTE device, BYTE target, BYTE lun);           // 3
    int (*deviceList)(BYTE* records, int max);                 // 5: letter, adapter, target, LUN
    int (*openDevice)(BYTE device);                            // 6
    int (*execute)(BYTE device, SRB_ExecSCSICmd* request);     // 7
    int (*closeDevice)(BYTE device);                           // 8
    int (*driveLetter)(BYTE device);                           // 9
    int (*executeByLetter)(SRB_ExecSCSICmd* request);          // 11: letter in SRB_Lun
    int (*isDriverService)();                                  // 14
};

// The library beside `libraryModule`, loaded once for the process; null when missing.
const DevAccessLibrary* LoadDevAccessLibrary(HMODULE libraryModule);

// The device-access library's device number (0 to 31) whose drive letter is `letter`;
// -1 when none has it or the library is missing.
int DevAccessNumberOfLetter(const DevAccessLibrary* lib, char letter);
