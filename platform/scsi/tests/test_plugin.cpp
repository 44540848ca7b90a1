// A provider plug-in for the tests: CreateScsiProvider("a,b") makes scripted devices
// named "a" and "b" that answer TEST UNIT READY with GOOD status, any number of times.
#include <sstream>

#include "testing/scripted/scripted_device.h"

extern "C" __attribute__((visibility("default"))) plat::scsi::Provider* CreateScsiProvider(const char* config) {
    if (!config || !*config) return nullptr;
    auto* provider = new scripted::ScriptedProvider("plugin");
    std::istringstream names(config);
    std::string name;
    while (std::getline(names, name, ',')) {
        auto device = std::make_shared<scripted::ScriptedDevice>(scripted::ScriptedDevice::DefaultInfo(name));
        // This copy of the test framework is not the running one: only record mismatches.
        device->FailTestOnMismatch(false);
        device->Expect({0x00, 0, 0, 0, 0, 0}).Times(0);
        provider->Add(device);
    }
    return provider;
}
