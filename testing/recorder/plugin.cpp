// The emurecorder plug-in: a device provider whose devices the set-up file describes.
#include <cstdio>
#include <exception>

#include "platform/base/errors.h"
#include "testing/recorder/setup.h"

extern "C" __attribute__((visibility("default"))) plat::scsi::Provider* CreateScsiProvider(const char* config) {
    if (!config || !*config) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::vector<emurec::DeviceSetup> devices;
        std::string error;
        if (!emurec::LoadSetupFile(config, devices, error)) {
            std::fprintf(stderr, "emurecorder: %s: %s\n", config, error.c_str());
            SetLastError(error.rfind("cannot open", 0) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_BAD_FORMAT);
            return nullptr;
        }
        return new emurec::EmuProvider(std::move(devices));
    } catch (const std::exception&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
