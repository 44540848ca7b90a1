// A scripted device for tests of single drivers: a table of the command blocks a driver
// is expected to send, in order, each with its canned reply. A command that does not
// match the next step is recorded as the device's first mismatch, fails the running test
// and is answered with CHECK CONDITION / ILLEGAL REQUEST (invalid command operation code).
//
//   auto dev = std::make_shared<ScriptedDevice>();
//   dev->Expect({0x12, 0, 0, 0, 36, 0}).Reply(inquiryBytes);
//   dev->Expect({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}).Mask({0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0})
//       .DataOut(sector);
//   dev->Expect({0x00, 0, 0, 0, 0, 0}).Sense(0x02, 0x3A, 0x00);   // NOT READY, no medium
//   dev->ExpectAny().Times(10).Answer(fn);   // the next ten commands, whatever they are, by fn
//   ... run the driver ...
//   EXPECT_TRUE(dev->Done()) << dev->Report();
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scsi/provider.h"

namespace scripted {

using Bytes = std::vector<uint8_t>;

// One expected command and its answer.
class Step {
public:
    // Bits of the command block that must match (missing bytes are 0xFF: all bits).
    Step& Mask(Bytes mask);
    // The data-out bytes the command must carry (checked on its first bytes).
    Step& DataOut(Bytes expected);
    // Data-in bytes to hand back; a reply shorter than the request is a short transfer.
    Step& Reply(Bytes data);
    // Answers CHECK CONDITION with fixed-format sense data of this key, ASC and ASCQ.
    Step& Sense(uint8_t key, uint8_t asc, uint8_t ascq);
    Step& Status(uint8_t targetStatus);
    // Fails the command at the adapter (the device vanished, a time-out, ...).
    Step& Host(plat::scsi::HostStatus host);
    // The step answers this many commands in a row (0: every further matching command).
    Step& Times(unsigned count);
    // Answers by a function instead: it fills the result (status, sense, data in through the
    // request's buffer, the bytes moved) for each command the step matches.
    using Answerer = std::function<void(const plat::scsi::Request&, plat::scsi::Result&)>;
    Step& Answer(Answerer answer);

private:
    friend class ScriptedDevice;
    Bytes cdb_;
    Bytes mask_;
    bool checkOut_ = false;
    Bytes dataOut_;
    Bytes dataIn_;
    uint8_t status_ = 0;
    Bytes sense_;
    plat::scsi::HostStatus host_ = plat::scsi::HostStatus::Ok;
    unsigned times_ = 1;
    unsigned used_ = 0;
    bool any_ = false;
    Answerer answer_;
};

class ScriptedDevice : public plat::scsi::Device {
public:
    ScriptedDevice();
    explicit ScriptedDevice(plat::scsi::DeviceInfo info);
    // Vendor "SCRIPTED", product "TEST RECORDER", revision "1.00", ATAPI, 64 KiB transfers.
    static plat::scsi::DeviceInfo DefaultInfo(const std::string& id = "scripted0");

    // Appends a step to the script.
    Step& Expect(std::initializer_list<uint8_t> cdb);
    Step& Expect(const Bytes& cdb);
    // Appends a step that matches any command block, whatever its bytes and length.
    Step& ExpectAny();

    // With false, a mismatch is only recorded (for tests of the mismatch itself).
    void FailTestOnMismatch(bool on);

    const plat::scsi::DeviceInfo& Info() const override { return info_; }
    bool Execute(const plat::scsi::Request& request, plat::scsi::Result& result) override;

    // Every step used up and no mismatch.
    bool Done() const;
    bool Mismatched() const;
    // The first mismatch ("" when none).
    std::string FirstMismatch() const;
    // What is left and what went wrong, for a failure message.
    std::string Report() const;
    // Every command block received, as hex text ("12 00 00 00 24 00").
    std::vector<std::string> Log() const;

    static std::string Hex(const uint8_t* bytes, size_t size);

private:
    mutable std::mutex lock_;
    plat::scsi::DeviceInfo info_;
    std::deque<Step> steps_;
    size_t next_ = 0;
    bool failTest_ = true;
    std::string mismatch_;
    std::vector<std::string> log_;
};

// A provider holding scripted devices, to register in-process (plat::scsi::RegisterProvider)
// or to return from a test plug-in's CreateScsiProvider.
class ScriptedProvider : public plat::scsi::Provider {
public:
    explicit ScriptedProvider(std::string name = "scripted") : name_(std::move(name)) {}
    void Add(std::shared_ptr<ScriptedDevice> device);
    std::string Name() const override { return name_; }
    std::vector<plat::scsi::DeviceInfo> Enumerate() override;
    std::shared_ptr<plat::scsi::Device> Open(const std::string& id) override;

private:
    std::mutex lock_;
    std::string name_;
    std::vector<std::shared_ptr<ScriptedDevice>> devices_;
};

}  // namespace scripted
