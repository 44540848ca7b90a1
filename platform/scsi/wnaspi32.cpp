// WNASPI32: the ASPI for Win32 entry points, loaded by name as "WNASPI32.DLL".
#include "platform/kernel/module_descriptor.h"
#include "platform/scsi/aspi.h"

#define ASPI_EXPORT extern "C" __attribute__((visibility("default")))

ASPI_EXPORT DWORD GetASPI32SupportInfo() { return plat::scsi::AspiSupportInfo(); }

ASPI_EXPORT DWORD SendASPI32Command(LPSRB srb) { return plat::scsi::AspiSendCommand(srb); }

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(1, GetASPI32SupportInfo),
    DVDSUITE_EXPORT(2, SendASPI32Command));
