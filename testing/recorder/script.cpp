/*
 * Holds the scripted misbehaviour of the drive, with one mutex over all the lists. Tests add rules
 * and the drive consumes them while it runs commands: a successful command can arm the single busy
 * counter, which later calls count down, while failure and address rules are matched as commands
 * arrive. The Take methods change the rules they match, so asking twice for one command counts it
 * twice.
 */
#include "testing/recorder/script.h"

#include <cstdlib>

namespace emurec {

// The last field takes all the remaining text, so "2/04/07/1" leaves "07/1", which is too long and
// is refused. `out` is written only when all three fields have passed.
bool ParseSenseCode(const std::string& text, SenseCode& out) {
    unsigned v[3];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = text.find('/', pos);
        if (i < 2 && end == std::string::npos) return false;
        std::string part = text.substr(pos, i < 2 ? end - pos : std::string::npos);
        if (part.empty() || part.size() > 2) return false;
        char* stop = nullptr;
        v[i] = (unsigned)std::strtoul(part.c_str(), &stop, 16);
        if (*stop) return false;
        pos = end + 1;
    }
    if (v[0] > 15) return false;
    out = SenseCode{(uint8_t)v[0], (uint8_t)v[1], (uint8_t)v[2]};
    return true;
}

void Script::AddBusyAfter(uint8_t opcode, int count, SenseCode sense) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count > 0) busy_.push_back(Busy{opcode, count, sense});
}

void Script::AddFailure(uint8_t opcode, int nth, SenseCode sense, int times,
                        plat::scsi::HostStatus host) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nth < 1 || times < 1) return;
    failures_.push_back(Failure{opcode, nth, times, 0, sense, host});
}

void Script::AddWriteError(int64_t lba, SenseCode sense, bool once) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeErrors_.push_back(WriteError{lba, sense, once, false});
}

void Script::AddReadError(int64_t lba, SenseCode sense, bool once) {
    std::lock_guard<std::mutex> lock(mutex_);
    readErrors_.push_back(WriteError{lba, sense, once, false});
}

void Script::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_.clear();
    failures_.clear();
    writeErrors_.clear();
    readErrors_.clear();
    busyLeft_ = 0;
}

bool Script::TakeBusy(SenseCode& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busyLeft_ <= 0) return false;
    --busyLeft_;
    out = busySense_;
    return true;
}

// Sets the counter afresh instead of adding to it: a count of 3 makes the next three TakeBusy
// calls return true, whatever was left before. If several rules name the opcode, the last one
// added wins.
void Script::CommandSucceeded(uint8_t opcode) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& b : busy_)
        if (b.opcode == opcode) {
            busyLeft_ = b.count;
            busySense_ = b.sense;
        }
}

bool Script::TakeFailure(uint8_t opcode, SenseCode& sense, plat::scsi::HostStatus& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->opcode != opcode) continue;
        ++it->seen;
        if (it->seen < it->nth) continue;
        sense = it->sense;
        host = it->host;
        // With nth 2 and times 2, the second and third arrivals fail and the rule goes at seen 3
        // (2 + 2 - 1). Erasing invalidates the iterator, so the loop must end here.
        if (it->seen >= it->nth + it->times - 1) failures_.erase(it);
        return true;
    }
    return false;
}

namespace {

// The first rule (lowest address) inside [first, first + count) that may still fire.
template <class Rules>
bool TakeFirstIn(Rules& rules, int64_t first, uint32_t count, int64_t& at, SenseCode& sense) {
    typename Rules::value_type* hit = nullptr;
    // Rules lie in the order they were added, so the whole list is searched for the lowest
    // address. Only the rule chosen is marked as fired.
    for (auto& r : rules) {
        if (r.fired && r.once) continue;
        if (r.lba >= first && r.lba < first + (int64_t)count && (!hit || r.lba < hit->lba)) hit = &r;
    }
    if (!hit) return false;
    hit->fired = true;
    at = hit->lba;
    sense = hit->sense;
    return true;
}

}  // namespace

bool Script::TakeReadError(int64_t first, uint32_t count, int64_t& at, SenseCode& sense) {
    std::lock_guard<std::mutex> lock(mutex_);
    return TakeFirstIn(readErrors_, first, count, at, sense);
}

bool Script::TakeWriteError(int64_t first, uint32_t count, int64_t& at, SenseCode& sense) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& w : writeErrors_) {
        if (w.fired && w.once) continue;
        if (w.lba >= first && w.lba < first + (int64_t)count) {
            w.fired = true;
            at = w.lba;
            sense = w.sense;
            return true;
        }
    }
    return false;
}

}  // namespace emurec
