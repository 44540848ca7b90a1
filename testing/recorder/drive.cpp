// The drive: command dispatch, sense data, the tray, background operations and the log.
#include <cstdio>
#include <exception>

#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"
#include "testing/recorder/internal.h"

namespace emurec {

DriveProfile DriveProfile::AllMedia() {
    DriveProfile p;
    p.reads = AllMediumKinds();
    for (MediumKind k : AllMediumKinds())
        if (Traits(k).writable) p.writes.push_back(k);
    return p;
}

bool DriveProfile::CanRead(MediumKind kind) const {
    return std::find(reads.begin(), reads.end(), kind) != reads.end() || CanWrite(kind);
}

bool DriveProfile::CanWrite(MediumKind kind) const {
    return std::find(writes.begin(), writes.end(), kind) != writes.end();
}

Drive::Drive(DriveProfile profile) : profile_(std::move(profile)) { ResetModePages(); }

Drive::~Drive() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (background_.kind) FinishBackground();
    AfterSessionClose();
}

void Drive::ResetModePages() {
    pages_.clear();
    std::vector<uint8_t> p05(52, 0);
    p05[0] = 0x05;
    p05[1] = 0x32;
    p05[2] = 0x01;  // track at once
    p05[3] = 0x04;  // data track
    p05[4] = 0x08;  // Mode 1, 2048 bytes
    plat::PutBe16(&p05[14], 150);
    pages_[0x05] = p05;
    // Page 00h: the DVD-RAM recorders' verify-after-write switch (byte 2 bit 20h: off).
    pages_[0x00] = {0x00, 0x02, 0x00, 0x00};
    std::vector<uint8_t> p01(12, 0);
    p01[0] = 0x01;
    p01[1] = 0x0A;
    pages_[0x01] = p01;
    std::vector<uint8_t> p0e(16, 0);
    p0e[0] = 0x0E;
    p0e[1] = 0x0E;
    p0e[2] = 0x04;
    p0e[8] = 0x01;
    p0e[9] = 0xFF;
    p0e[10] = 0x02;
    p0e[11] = 0xFF;
    pages_[0x0E] = p0e;
    for (uint8_t code : {0x30, 0x31}) {
        std::vector<uint8_t> v(16, 0);
        v[0] = code;
        v[1] = 0x0E;
        pages_[code] = v;
    }
    defaultPages_ = pages_;
}

void Drive::SetModePage(uint8_t page, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes.size() < 2) return;
    std::vector<uint8_t> v = bytes;
    v[0] = page & 0x3F;
    v[1] = (uint8_t)(v.size() - 2);
    pages_[page & 0x3F] = v;
    defaultPages_[page & 0x3F] = v;
}

void Drive::SetVendorHandler(uint8_t opcode, VendorHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler)
        vendor_[opcode] = std::move(handler);
    else
        vendor_.erase(opcode);
}

uint16_t Drive::CurrentProfile() const {
    if (trayOpen_ || !medium_.Present() || !profile_.CanRead(medium_.kind)) return 0;
    return medium_.Profile();
}

void Drive::LoadBlank(MediumKind kind, int64_t capacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    medium_.Reset(kind, capacity);
    blockLength_ = 2048;
    density_ = 0;
    playing_ = false;
    cue_.reset();
    daoNext_.reset();
    testWriteSnapshot_.reset();
    trayOpen_ = false;
    mediumPresent_ = kind != MediumKind::None;
    unitAttention_ = mediumPresent_ && profile_.unitAttentionOnLoad;
}

void Drive::RemoveMedium() { LoadBlank(MediumKind::None); }

bool Drive::HasMedium() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !trayOpen_ && medium_.Present();
}

std::vector<LogEntry> Drive::Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void Drive::ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
    logDataBytes_ = 0;
}

void Drive::SetLogFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    logFile_ = path;
}

void Drive::SetAutoSave(const std::string& isoPath, const std::string& cuePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    autoIso_ = isoPath;
    autoCue_ = cuePath;
}

void Drive::AfterSessionClose() {
    if (!medium_.Present()) return;
    if (!autoIso_.empty()) SaveIsoUnlocked(autoIso_, nullptr);
    if (!autoCue_.empty() && medium_.IsCd()) {
        std::string bin = autoCue_;
        const size_t dot = bin.rfind('.');
        bin = (dot == std::string::npos ? bin : bin.substr(0, dot)) + ".bin";
        SaveBinCueUnlocked(bin, autoCue_, nullptr);
    }
}

void Drive::Fail(Ctx& c, uint8_t key, uint8_t asc, uint8_t ascq) {
    Sense s;
    s.key = key;
    s.asc = asc;
    s.ascq = ascq;
    if (background_.kind && key == 2 && asc == 4) {
        s.progressValid = true;
        const int done = background_.steps - background_.pollsLeft;
        // The last poll before the operation ends reports it whole (FFFFh).
        s.progress = (uint16_t)std::min<int64_t>(0xFFFF, (int64_t)done * 0xFFFF / background_.steps);
    }
    c.failed = true;
    c.res.targetStatus = 2;
    pendingSense_ = s;
    havePendingSense_ = true;
}

bool Drive::NeedMedium(Ctx& c) {
    if (trayOpen_) {
        Fail(c, 2, 0x3A, 0x02);
        return false;
    }
    if (!medium_.Present()) {
        Fail(c, 2, 0x3A, 0x00);
        return false;
    }
    if (!profile_.CanRead(medium_.kind)) {
        Fail(c, 2, 0x30, 0x00);
        return false;
    }
    return true;
}

void Drive::StartBackground(int kind, uint8_t asc, uint8_t ascq, std::function<void()> done) {
    background_.kind = kind;
    background_.asc = asc;
    background_.ascq = ascq;
    background_.steps = std::max(1, profile_.progressSteps);
    background_.pollsLeft = background_.steps;
    background_.done = std::move(done);
}

void Drive::FinishBackground() {
    auto done = std::move(background_.done);
    background_ = Background{};
    if (done) done();
}

// One poll of a running background operation: false (and NOT READY with progress) while
// it runs, true once it has finished.
bool Drive::PollBackground(Ctx& c) {
    if (!background_.kind) return true;
    if (background_.pollsLeft <= 0) {
        FinishBackground();
        return true;
    }
    --background_.pollsLeft;
    Fail(c, 2, background_.asc, background_.ascq);
    return false;
}

bool Drive::Execute(const plat::scsi::Request& request, plat::scsi::Result& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    result = plat::scsi::Result{};
    try {
        ExecuteLocked(request, result);
    } catch (const std::exception&) {
        // Out of memory in the block store and the like: an internal target failure.
        result.targetStatus = 2;
        pendingSense_ = Sense{4, 0x44, 0x00};
        havePendingSense_ = true;
    }
    // A command that ends in good status took every data-out byte the host sent.
    if (request.direction == plat::scsi::DataDirection::Out && result.targetStatus == 0 &&
        result.host == plat::scsi::HostStatus::Ok && result.transferred == 0)
        result.transferred = request.dataLength;
    if (result.targetStatus == 2 && havePendingSense_) {
        PutSense(result.sense, pendingSense_);
        result.senseLength = plat::scsi::kFixedSenseLength;
    }
    // The log.
    const uint8_t c0 = request.cdb[0];
    LogEntry e;
    e.cdb.assign(request.cdb, request.cdb + std::min<int>(std::max<int>(request.cdbLength, 0), 16));
    e.direction = request.direction;
    e.dataLength = request.dataLength;
    if (request.direction == plat::scsi::DataDirection::Out && request.data) {
        const bool isWrite = c0 == kWrite10 || c0 == kWrite12;
        size_t keep = std::min<size_t>(request.dataLength, logDataLimit_);
        if (isWrite) keep = std::min(keep, logDataBudget_ > logDataBytes_ ? logDataBudget_ - logDataBytes_ : 0);
        e.dataOut.assign(request.data, request.data + keep);
        e.dataOutCut = keep < request.dataLength;
        logDataBytes_ += keep;
    }
    e.status = result.targetStatus;
    if (result.targetStatus == 2) {
        e.senseKey = plat::scsi::SenseKey(result.sense);
        e.asc = plat::scsi::SenseAsc(result.sense);
        e.ascq = plat::scsi::SenseAscq(result.sense);
    }
    if (!logFile_.empty()) {
        if (FILE* f = std::fopen(logFile_.c_str(), "a")) {
            for (uint8_t b : e.cdb) std::fprintf(f, "%02X ", b);
            std::fprintf(f, "| %s %u | status %02X", e.direction == plat::scsi::DataDirection::Out ? "out" :
                         e.direction == plat::scsi::DataDirection::In ? "in" : "none",
                         e.dataLength, e.status);
            if (e.status == 2) std::fprintf(f, " sense %X/%02X/%02X", e.senseKey, e.asc, e.ascq);
            if (!e.dataOut.empty()) {
                std::fprintf(f, " | data");
                const size_t shown = std::min<size_t>(e.dataOut.size(), 64);
                for (size_t i = 0; i < shown; ++i) std::fprintf(f, " %02X", e.dataOut[i]);
                if (shown < e.dataOut.size()) std::fprintf(f, " ...");
            }
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    log_.push_back(std::move(e));
    return result.host != plat::scsi::HostStatus::NoConnect;
}

void Drive::ExecuteLocked(const plat::scsi::Request& request, plat::scsi::Result& result) {
    Ctx c(request, result);
    const uint8_t op = c.op;
    if (op != kRequestSense) havePendingSense_ = false;

    // The command block must be as long as its group says.
    static const int kGroupLength[8] = {6, 10, 10, 6, 16, 12, 6, 6};
    if (request.cdbLength < 6 || request.cdbLength > 16 ||
        request.cdbLength < kGroupLength[op >> 5]) {
        Fail(c, 5, 0x24, 0x00);
        return;
    }
    SenseCode scripted;
    plat::scsi::HostStatus host = plat::scsi::HostStatus::Ok;
    if (script_.TakeFailure(op, scripted, host)) {
        if (host != plat::scsi::HostStatus::Ok) {
            result.host = host;
            return;
        }
        // RECOVERED ERROR: the drive carried the command out and says it had to recover.
        if (scripted.key == 1) {
            Dispatch(c);
            if (c.failed) return;
            script_.CommandSucceeded(op);
        }
        Fail(c, scripted.key, scripted.asc, scripted.ascq);
        return;
    }
    auto vendor = vendor_.find(op);
    if (vendor != vendor_.end()) {
        if (vendor->second(*this, request, result)) return;
    }
    const bool exempt = op == kInquiry || op == kRequestSense || op == kGetConfiguration ||
                        op == kGetEventStatus || op == kMechanismStatus;
    if (!exempt && unitAttention_) {
        unitAttention_ = false;
        Fail(c, 6, 0x28, 0x00);
        return;
    }
    if (!exempt && background_.kind && !PollBackground(c)) return;
    if (!exempt && script_.TakeBusy(scripted)) {
        Fail(c, scripted.key, scripted.asc, scripted.ascq);
        return;
    }
    Dispatch(c);
    if (!c.failed) script_.CommandSucceeded(op);
}

void Drive::Dispatch(Ctx& c) {
    switch (c.op) {
        case kTestUnitReady: CmdTestUnitReady(c); break;
        case kRequestSense: CmdRequestSense(c); break;
        case kFormatUnit: CmdFormatUnit(c); break;
        case kInquiry: CmdInquiry(c); break;
        case kModeSelect6:
        case kModeSelect10: CmdModeSelect(c); break;
        case kModeSense6:
        case kModeSense10: CmdModeSense(c); break;
        case kStartStop: CmdStartStop(c); break;
        case kPreventAllow: CmdPreventAllow(c); break;
        case kReadFormatCapacities: CmdReadFormatCapacities(c); break;
        case kReadCapacity: CmdReadCapacity(c); break;
        case kRead10:
        case kRead12: CmdRead(c); break;
        case kWrite10:
        case kWrite12: CmdWrite(c); break;
        case kWriteVerify10: CmdWrite(c); break;
        case kVerify10: CmdVerify(c); break;
        case kSyncCache: CmdSynchronizeCache(c); break;
        case kReadSubChannel: CmdReadSubChannel(c); break;
        case kReadToc: CmdReadToc(c); break;
        case kGetConfiguration: CmdGetConfiguration(c); break;
        case kGetEventStatus: CmdEventStatus(c); break;
        case kReadDiscInfo: CmdReadDiscInfo(c); break;
        case kReadTrackInfo: CmdReadTrackInfo(c); break;
        case kReserveTrack: CmdReserveTrack(c); break;
        case kCloseTrackSession: CmdCloseTrackSession(c); break;
        case kSendCueSheet: CmdSendCueSheet(c); break;
        case kBlank: CmdBlank(c); break;
        case kGetPerformance: CmdGetPerformance(c); break;
        case kReadDiscStructure: CmdReadDiscStructure(c); break;
        case kSetStreaming: CmdSetStreaming(c); break;
        case kSetCdSpeed: CmdSetCdSpeed(c); break;
        case kMechanismStatus: CmdMechanismStatus(c); break;
        case kReadCd: CmdReadCd(c); break;
        case kRead6: CmdRead6(c); break;
        case kRezeroUnit:
        case kSeek6:
        case kSeek10: CmdSeek(c); break;
        case kReadCddaD4:
        case kReadCddaD8: CmdReadCddaVendor(c); break;
        case kPlayAudio10:
        case kPlayAudio12: CmdPlayAudio(c); break;
        case kStopPlayScan: CmdStopPlay(c); break;
        case kLoadUnload: CmdLoadUnload(c); break;
        case kSendDiscStructure: CmdSendDiscStructure(c); break;
        default: Fail(c, 5, 0x20, 0x00); break;  // INVALID COMMAND OPERATION CODE
    }
}

namespace {
class EmuDevice : public plat::scsi::Device {
public:
    EmuDevice(std::shared_ptr<Drive> drive, plat::scsi::DeviceInfo info)
        : drive_(std::move(drive)), info_(std::move(info)) {}
    const plat::scsi::DeviceInfo& Info() const override { return info_; }
    bool Execute(const plat::scsi::Request& request, plat::scsi::Result& result) override {
        return drive_->Execute(request, result);
    }

private:
    std::shared_ptr<Drive> drive_;
    plat::scsi::DeviceInfo info_;
};
}  // namespace

std::shared_ptr<plat::scsi::Device> MakeDevice(std::shared_ptr<Drive> drive,
                                               plat::scsi::DeviceInfo info) {
    if (!drive) return nullptr;
    return std::make_shared<EmuDevice>(std::move(drive), std::move(info));
}

plat::scsi::DeviceInfo InfoFor(const Drive& drive, const std::string& id) {
    plat::scsi::DeviceInfo info;
    const DriveProfile& p = drive.Profile();
    info.id = id;
    info.vendor = p.vendor.substr(0, 8);
    info.product = p.product.substr(0, 16);
    info.revision = p.revision.substr(0, 4);
    info.bus = p.bus;
    info.maxTransfer = p.maxTransfer;
    return info;
}

}  // namespace emurec
