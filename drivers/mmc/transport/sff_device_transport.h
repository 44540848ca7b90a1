// A transport that runs command blocks on a plat::scsi::Device (SG_IO, the emulated recorder
// or a scripted device), for the recording library's device layer and the drivers' tests.
#pragma once

#include <memory>

#include "drivers/core/sff_context.h"
#include "platform/scsi/provider.h"

class SffDeviceTransport : public SffTransport {
public:
    explicit SffDeviceTransport(std::shared_ptr<plat::scsi::Device> device) : device_(std::move(device)) {}
    DWORD ExecuteCommand(SffCommandBlock* block) override;

    // Fills a command block for the device: address, INQUIRY names from the device's own
    // description, sense pointer and length, this transport, and the SCSI-bus flag.
    void Attach(SffCommandBlock* block, bool scsiBus) ;

private:
    std::shared_ptr<plat::scsi::Device> device_;
};
