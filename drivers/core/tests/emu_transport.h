// Test support shared by the drivers' tests: whether an outside tool is installed, and a
// transport that hands a driver's command blocks to an emulated recorder in process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/core/sff_context.h"
#include "testing/recorder/recorder.h"
#include "testing/recorder/tests/host.h"

namespace drvtest {

// Whether an outside tool is installed; under CI its absence is a failure, not a skip.
inline bool ToolPresent(const char* name) {
    if (rectest::HaveTool(name)) return true;
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") ADD_FAILURE() << name << " is not installed";
    return false;
}

class EmuTransport : public SffTransport {
public:
    explicit EmuTransport(emurec::Drive& drive) : drive_(drive) {}
    DWORD ExecuteCommand(SffCommandBlock* b) override {
        plat::scsi::Request r;
        std::memcpy(r.cdb, b->cdb, b->cdbLength);
        r.cdbLength = b->cdbLength;
        switch (b->direction) {
            case kSffDirIn:
            case kSffDirIn2: r.direction = plat::scsi::DataDirection::In; break;
            case kSffDirOut:
            case kSffDirOut2: r.direction = plat::scsi::DataDirection::Out; break;
            default: r.direction = plat::scsi::DataDirection::None; break;
        }
        if (r.direction != plat::scsi::DataDirection::None) {
            r.data = static_cast<uint8_t*>(b->data);
            r.dataLength = b->byteCount;
        }
        plat::scsi::Result res;
        b->status = 0;
        b->senseValid = 0;
        if (!drive_.Execute(r, res) || res.host != plat::scsi::HostStatus::Ok) {
            b->adapterStatus = 4;
            return kSffErrHostAdapter;
        }
        if (res.targetStatus == 0) return 0;
        b->status = res.targetStatus;
        std::memcpy(b->senseBuffer, res.sense, sizeof b->senseBuffer);
        b->senseValid = 1;
        return kSffErrCheckCondition;
    }

private:
    emurec::Drive& drive_;
};

}  // namespace drvtest
