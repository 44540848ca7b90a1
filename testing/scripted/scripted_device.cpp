#include "testing/scripted/scripted_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/scsi/sense.h"

namespace scripted {

using plat::scsi::DataDirection;
using plat::scsi::HostStatus;

Step& Step::Mask(Bytes mask) {
    mask_ = std::move(mask);
    return *this;
}
Step& Step::DataOut(Bytes expected) {
    checkOut_ = true;
    dataOut_ = std::move(expected);
    return *this;
}
Step& Step::Reply(Bytes data) {
    dataIn_ = std::move(data);
    return *this;
}
Step& Step::Sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    sense_.assign(plat::scsi::kFixedSenseLength, 0);
    plat::scsi::PutFixedSense(sense_.data(), key & 0x0F, asc, ascq);
    status_ = 2;
    return *this;
}
Step& Step::Status(uint8_t targetStatus) {
    status_ = targetStatus;
    return *this;
}
Step& Step::Host(HostStatus host) {
    host_ = host;
    return *this;
}
Step& Step::Times(unsigned count) {
    times_ = count;
    return *this;
}
Step& Step::Answer(Answerer answer) {
    answer_ = std::move(answer);
    return *this;
}

ScriptedDevice::ScriptedDevice() : info_(DefaultInfo()) {}

ScriptedDevice::ScriptedDevice(plat::scsi::DeviceInfo info) : info_(std::move(info)) {}

plat::scsi::DeviceInfo ScriptedDevice::DefaultInfo(const std::string& id) {
    plat::scsi::DeviceInfo info;
    info.id = id;
    info.vendor = "SCRIPTED";
    info.product = "TEST RECORDER";
    info.revision = "1.00";
    info.bus = plat::scsi::BusType::Atapi;
    info.maxTransfer = 65536;
    return info;
}

Step& ScriptedDevice::Expect(std::initializer_list<uint8_t> cdb) { return Expect(Bytes(cdb)); }

Step& ScriptedDevice::ExpectAny() {
    std::lock_guard<std::mutex> guard(lock_);
    steps_.emplace_back();
    steps_.back().any_ = true;
    return steps_.back();
}

Step& ScriptedDevice::Expect(const Bytes& cdb) {
    std::lock_guard<std::mutex> guard(lock_);
    steps_.emplace_back();
    steps_.back().cdb_ = cdb;
    return steps_.back();
}

void ScriptedDevice::FailTestOnMismatch(bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    failTest_ = on;
}

std::string ScriptedDevice::Hex(const uint8_t* bytes, size_t size) {
    std::string text;
    char part[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", bytes[i]);
        text += part;
    }
    return text;
}

namespace {

bool CdbMatches(const Bytes& expected, const Bytes& mask, const plat::scsi::Request& request) {
    if (expected.size() != request.cdbLength) return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        uint8_t m = i < mask.size() ? mask[i] : 0xFF;
        if ((expected[i] & m) != (request.cdb[i] & m)) return false;
    }
    return true;
}

bool Exhausted(const Step& step, unsigned used, unsigned times) {
    (void)step;
    return times != 0 && used >= times;
}

}  // namespace

bool ScriptedDevice::Execute(const plat::scsi::Request& request, plat::scsi::Result& result) {
    result = plat::scsi::Result{};
    std::string failure;
    Step::Answerer answer;
    {
        std::lock_guard<std::mutex> guard(lock_);
        size_t cdbLength = std::min<size_t>(request.cdbLength, 16);
        std::string got = Hex(request.cdb, cdbLength);
        log_.push_back(got);
        size_t number = log_.size();
        auto matches = [&request](const Step& s) { return s.any_ || CdbMatches(s.cdb_, s.mask_, request); };
        while (next_ < steps_.size() && Exhausted(steps_[next_], steps_[next_].used_, steps_[next_].times_))
            ++next_;
        // A step that answers every further matching command gives way to the next step
        // once a command matches that one instead.
        if (next_ < steps_.size() && steps_[next_].times_ == 0 &&
            !matches(steps_[next_]) && next_ + 1 < steps_.size() && matches(steps_[next_ + 1]))
            ++next_;

        Step* step = next_ < steps_.size() ? &steps_[next_] : nullptr;
        if (!step) {
            failure = "command " + std::to_string(number) + " (" + got + ") came after the script ended";
        } else if (!matches(*step)) {
            failure = "command " + std::to_string(number) + ": expected " +
                      Hex(step->cdb_.data(), step->cdb_.size()) + ", got " + got;
        } else if (step->checkOut_ &&
                   (request.direction != DataDirection::Out || request.dataLength < step->dataOut_.size() ||
                    !request.data ||
                    std::memcmp(request.data, step->dataOut_.data(), step->dataOut_.size()) != 0)) {
            failure = "command " + std::to_string(number) + " (" + got + "): data out differs: expected " +
                      Hex(step->dataOut_.data(), std::min<size_t>(step->dataOut_.size(), 32)) + ", got " +
                      (request.data && request.direction == DataDirection::Out
                           ? Hex(request.data, std::min<size_t>(request.dataLength, 32))
                           : std::string("no data out"));
        } else if (!step->dataIn_.empty() && request.direction != DataDirection::In) {
            failure = "command " + std::to_string(number) + " (" + got + ") expects a data-in reply";
        }

        if (failure.empty()) {
            ++step->used_;
            answer = step->answer_;
            if (!answer) {
                if (step->host_ != HostStatus::Ok) {
                    result.host = step->host_;
                    return false;
                }
                result.targetStatus = step->status_;
                result.senseLength = static_cast<uint8_t>(std::min(step->sense_.size(), sizeof result.sense));
                // memcpy wants real pointers even for no bytes, and an empty vector has none.
                if (result.senseLength) std::memcpy(result.sense, step->sense_.data(), result.senseLength);
                if (request.direction == DataDirection::In && request.data) {
                    uint32_t n = static_cast<uint32_t>(std::min<size_t>(step->dataIn_.size(), request.dataLength));
                    if (n) std::memcpy(request.data, step->dataIn_.data(), n);
                    result.transferred = n;
                } else if (request.direction == DataDirection::Out) {
                    result.transferred = request.dataLength;
                }
                return true;
            }
        } else {
            if (mismatch_.empty()) mismatch_ = failure;
            if (!failTest_) failure.clear();
        }
    }
    // A step answered by a function runs it outside the device's lock.
    if (answer) {
        answer(request, result);
        return result.host == HostStatus::Ok;
    }
    if (!failure.empty()) ADD_FAILURE() << "scripted device " << info_.id << ": " << failure;
    // The unexpected command is refused as a drive refuses an unknown opcode.
    result.targetStatus = 2;
    result.senseLength = plat::scsi::kFixedSenseLength;
    plat::scsi::PutFixedSense(result.sense, 0x05, 0x20, 0x00);
    return true;
}

bool ScriptedDevice::Done() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!mismatch_.empty()) return false;
    for (size_t i = next_; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        if (s.times_ == 0 ? s.used_ == 0 : s.used_ < s.times_) return false;
    }
    return true;
}

bool ScriptedDevice::Mismatched() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !mismatch_.empty();
}

std::string ScriptedDevice::FirstMismatch() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mismatch_;
}

std::string ScriptedDevice::Report() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    if (!mismatch_.empty()) text += "first mismatch: " + mismatch_ + "\n";
    for (size_t i = next_; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        bool open = s.times_ == 0 ? s.used_ == 0 : s.used_ < s.times_;
        if (open) text += "not sent: " + Hex(s.cdb_.data(), s.cdb_.size()) + "\n";
    }
    text += "received:";
    for (const auto& line : log_) text += "\n  " + line;
    return text;
}

std::vector<std::string> ScriptedDevice::Log() const {
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

void ScriptedProvider::Add(std::shared_ptr<ScriptedDevice> device) {
    std::lock_guard<std::mutex> guard(lock_);
    devices_.push_back(std::move(device));
}

std::vector<plat::scsi::DeviceInfo> ScriptedProvider::Enumerate() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<plat::scsi::DeviceInfo> list;
    for (auto& d : devices_) list.push_back(d->Info());
    return list;
}

std::shared_ptr<plat::scsi::Device> ScriptedProvider::Open(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& d : devices_)
        if (d->Info().id == id) return d;
    return nullptr;
}

}  // namespace scripted
