// Scripted behaviour of the emulated recorder: busy answers after long commands, one-off
// failures of a chosen command, write errors at a chosen address.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scsi/provider.h"

namespace emurec {

struct SenseCode {
    uint8_t key = 0, asc = 0, ascq = 0;
};

// Parses "2/04/07" (hex fields); false on anything else.
bool ParseSenseCode(const std::string& text, SenseCode& out);

class Script {
public:
    // After every successful command `opcode`, the next `count` commands (other than
    // INQUIRY, REQUEST SENSE, GET CONFIGURATION and GET EVENT STATUS) answer CHECK
    // CONDITION with `sense` (for example 2/04/08 after SYNCHRONIZE CACHE).
    void AddBusyAfter(uint8_t opcode, int count, SenseCode sense);
    // The `nth` (from 1) time `opcode` arrives after this call, and the `times - 1` times
    // after that, it fails with `sense` or, when `host` is not Ok, with that bus state. A
    // sense of RECOVERED ERROR (key 1) comes after the command was carried out.
    void AddFailure(uint8_t opcode, int nth, SenseCode sense, int times = 1,
                    plat::scsi::HostStatus host = plat::scsi::HostStatus::Ok);
    // A write that covers `lba` stops there with `sense` (blocks before it are kept).
    void AddWriteError(int64_t lba, SenseCode sense = {3, 0x0C, 0x00}, bool once = true);
    // A read (READ, READ CD, VERIFY) that covers `lba` fails with `sense` and the address in
    // the sense information (an unreadable block; every time unless `once`).
    void AddReadError(int64_t lba, SenseCode sense = {3, 0x11, 0x00}, bool once = false);
    void Clear();

    // Used by the drive while it executes a command.
    bool TakeBusy(SenseCode& out);
    void CommandSucceeded(uint8_t opcode);
    bool TakeFailure(uint8_t opcode, SenseCode& sense, plat::scsi::HostStatus& host);
    bool TakeWriteError(int64_t first, uint32_t count, int64_t& at, SenseCode& sense);
    bool TakeReadError(int64_t first, uint32_t count, int64_t& at, SenseCode& sense);

private:
    struct Busy {
        uint8_t opcode;
        int count;
        SenseCode sense;
    };
    struct Failure {
        uint8_t opcode;
        int nth, times, seen;
        SenseCode sense;
        plat::scsi::HostStatus host;
    };
    struct WriteError {
        int64_t lba;
        SenseCode sense;
        bool once, fired;
    };
    std::mutex mutex_;
    std::vector<Busy> busy_;
    std::vector<Failure> failures_;
    std::vector<WriteError> writeErrors_;
    std::vector<WriteError> readErrors_;
    int busyLeft_ = 0;
    SenseCode busySense_;
};

}  // namespace emurec
