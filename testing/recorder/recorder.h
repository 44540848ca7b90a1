// The emulated optical recorder: an MMC drive model that answers command blocks for CD,
// DVD, HD DVD and BD media and keeps what is written in a sparse block store.
//
// Tests use it in process (emurec::Drive, or emurec::MakeDevice for the plat::scsi seam);
// the emurecorder plug-in wraps the same model as a device provider whose devices are
// described by a set-up file (see setup.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/scsi/provider.h"
#include "testing/recorder/block_store.h"
#include "testing/recorder/cue_sheet.h"
#include "testing/recorder/medium.h"
#include "testing/recorder/script.h"

namespace emurec {

// What the drive is and can do.
struct DriveProfile {
    std::string vendor = "DVDSUITE";
    std::string product = "EMU RECORDER";
    std::string revision = "1.00";
    std::string serial = "EMU0000001";
    plat::scsi::BusType bus = plat::scsi::BusType::Atapi;
    uint32_t maxTransfer = 65536;
    std::vector<MediumKind> reads;   // media the drive reads (written media included)
    std::vector<MediumKind> writes;  // media the drive writes
    uint32_t bufferKb = 2048;
    // Speeds as multiples of the family's 1x (CD 176 kB/s, DVD 1385, BD 4495, HD DVD 4568).
    std::vector<uint32_t> cdWriteX = {4, 8, 16, 24, 48};
    std::vector<uint32_t> dvdWriteX = {2, 4, 8, 16};
    std::vector<uint32_t> bdWriteX = {2, 4, 6};
    std::vector<uint32_t> hdWriteX = {1, 2};
    uint32_t cdReadX = 48, dvdReadX = 16, bdReadX = 8, hdReadX = 2;
    // Polls (TEST UNIT READY / REQUEST SENSE) an immediate blank or format takes.
    int progressSteps = 4;
    // Report UNIT ATTENTION (6/28/00) once after a medium is loaded.
    bool unitAttentionOnLoad = false;
    // Older reading drives: the vendor READ CD-DA commands D8h and D4h.
    bool vendorCdda = false;
    // A disc changer with this many slots (LOAD/UNLOAD MEDIUM by slot); 0: none.
    int changerSlots = 0;
    // The high-density CD mode: the drive lists profile 0081h and turns a blank CD-R into a
    // high-density disc of twice the blocks with the plain FORMAT UNIT; a write-parameters
    // page whose data block type has bit 80h then writes 2048-byte blocks without a cue sheet
    // (write type 2 fills reserved tracks, and the session closes once they are full). It
    // also takes the disc's timestamp (SEND DISC STRUCTURE 0Fh) and answers READ TOC of a CD-R
    // that has no closed session yet with the header alone (first track 1, last track 0).
    bool highDensityCd = false;

    // A profile that reads and writes every medium the model knows.
    static DriveProfile AllMedia();
    bool CanRead(MediumKind kind) const;
    bool CanWrite(MediumKind kind) const;
};

// One logged command block.
struct LogEntry {
    std::vector<uint8_t> cdb;
    plat::scsi::DataDirection direction = plat::scsi::DataDirection::None;
    uint32_t dataLength = 0;
    std::vector<uint8_t> dataOut;  // the data-out bytes (see Drive::SetLogDataLimit)
    bool dataOutCut = false;       // fewer bytes kept than were sent
    uint8_t status = 0;            // SCSI status answered
    uint8_t senseKey = 0, asc = 0, ascq = 0;
};

// Sense data in fixed format.
struct Sense {
    uint8_t key = 0, asc = 0, ascq = 0;
    bool progressValid = false;
    uint16_t progress = 0;
    bool infoValid = false;
    uint32_t info = 0;
    bool Ok() const { return key == 0 && asc == 0 && ascq == 0; }
};

class Drive;
// A handler for commands outside the standard set (vendor commands of older drives).
// Returns true when it took the command and filled `result`.
typedef std::function<bool(Drive&, const plat::scsi::Request&, plat::scsi::Result&)>
    VendorHandler;

class Drive {
public:
    explicit Drive(DriveProfile profile = DriveProfile::AllMedia());
    ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // Executes one command block (thread-safe). Always returns true except for a scripted
    // lost device; a command error is a CHECK CONDITION with sense data in `result`.
    bool Execute(const plat::scsi::Request& request, plat::scsi::Result& result);

    // Medium handling from outside (the test's hand on the tray).
    void LoadBlank(MediumKind kind, int64_t capacity = 0);
    // Loads an image of user data (2048-byte blocks) as a closed one-track data disc.
    bool LoadImage(MediumKind kind, const std::string& isoPath, std::string* error = nullptr);
    // Loads a closed CD from a .cue sheet and its one BINARY file of 2352-byte sectors (the
    // form SaveBinCue writes): AUDIO, MODE1/2352 and MODE2/2352 tracks, INDEX 00 pauses,
    // ISRC, CATALOG, disc and track TITLE/PERFORMER (as CD-Text) and REM SESSION; each
    // further session lies behind a lead-out and lead-in gap, as on a written disc.
    bool LoadBinCue(MediumKind kind, const std::string& cuePath, std::string* error = nullptr);
    void RemoveMedium();  // leaves the tray closed and empty
    // DVD-RAM write protection (04h cartridge, 02h persistent) of the loaded medium.
    void SetRamProtect(uint8_t bits) {
        std::lock_guard<std::mutex> lock(mutex_);
        medium_.ramProtect = bits;
    }
    bool HasMedium() const;
    // The copy bit that the Q sub-channel of an audio track carries: 0 as the track's
    // control says, 1 set, 2 clear, 3 alternating from block to block.
    void SetCopyMode(int track, uint8_t mode);
    // The block length and density code that MODE SELECT set last (READ(6)/READ(10)).
    uint32_t BlockLength() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return blockLength_;
    }

    // Saves the user data (2048 bytes a block, from address 0 to the last recorded one).
    bool SaveIso(const std::string& path, std::string* error = nullptr) const;
    // Saves a CD as 2352-byte sectors and a cue sheet naming the .bin file.
    bool SaveBinCue(const std::string& binPath, const std::string& cuePath,
                    std::string* error = nullptr) const;
    // Files saved after every session close and when the drive goes away (empty: none).
    void SetAutoSave(const std::string& isoPath, const std::string& cuePath);

    // Scripting.
    Script& GetScript() { return script_; }
    void SetVendorHandler(uint8_t opcode, VendorHandler handler);
    // Replaces or adds a mode page (bytes from the page code on).
    void SetModePage(uint8_t page, const std::vector<uint8_t>& bytes);

    // Command log.
    std::vector<LogEntry> Log() const;
    void ClearLog();
    void SetLogFile(const std::string& path);
    // Data-out bytes kept per entry, and in all (parameter lists are always kept; the
    // data of writes stops being kept once the total is reached, so writing a whole disc
    // does not hold the disc in memory twice). Defaults: no per-entry limit, 64 MiB.
    void SetLogDataLimit(size_t bytes) { logDataLimit_ = bytes; }
    void SetLogDataBudget(size_t bytes) { logDataBudget_ = bytes; }

    // Read-only views for tests (take no lock; use between commands).
    const Medium& GetMedium() const { return medium_; }
    const BlockStore& Store() const { return medium_.store; }
    // The loaded medium keeps no written data from now on (long benchmark writes).
    void SetDiscardWrites(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        medium_.store.SetDiscard(on);
    }
    const DriveProfile& Profile() const { return profile_; }

private:
    struct Ctx;  // one command in flight
    void ExecuteLocked(const plat::scsi::Request& request, plat::scsi::Result& result);
    void Dispatch(Ctx& c);
    void Fail(Ctx& c, uint8_t key, uint8_t asc, uint8_t ascq);
    bool NeedMedium(Ctx& c);
    bool PollBackground(Ctx& c);
    void FinishBackground();
    void StartBackground(int kind, uint8_t asc, uint8_t ascq, std::function<void()> done);
    void ResetModePages();
    void AfterSessionClose();
    uint16_t CurrentProfile() const;

    // Basic and mechanism commands (cmd_basic.cpp).
    void CmdTestUnitReady(Ctx& c);
    void CmdRequestSense(Ctx& c);
    void CmdInquiry(Ctx& c);
    void CmdStartStop(Ctx& c);
    void CmdPreventAllow(Ctx& c);
    void CmdMechanismStatus(Ctx& c);
    void CmdEventStatus(Ctx& c);
    void CmdSetCdSpeed(Ctx& c);
    void CmdSetStreaming(Ctx& c);
    void CmdGetPerformance(Ctx& c);
    // Mode pages (cmd_mode.cpp).
    void CmdModeSense(Ctx& c);
    void CmdModeSelect(Ctx& c);
    std::vector<uint8_t> BuildCapabilitiesPage(bool defaults) const;
    // Features (cmd_features.cpp).
    void CmdGetConfiguration(Ctx& c);
    // Disc and track information (cmd_info.cpp).
    void CmdReadDiscInfo(Ctx& c);
    void CmdReadTrackInfo(Ctx& c);
    void CmdReadToc(Ctx& c);
    void CmdReadCapacity(Ctx& c);
    void CmdReadFormatCapacities(Ctx& c);
    void CmdReadSubChannel(Ctx& c);
    // Disc structures (cmd_structure.cpp).
    void CmdReadDiscStructure(Ctx& c);
    void CmdSendDiscStructure(Ctx& c);
    // Reading (cmd_read.cpp).
    void CmdRead(Ctx& c);
    void CmdReadCd(Ctx& c);
    void CmdVerify(Ctx& c);
    // Older reading-drive commands (cmd_reader.cpp).
    void CmdRead6(Ctx& c);
    void ReadWithBlockLength(Ctx& c, int64_t lba, uint32_t count);
    void CmdSeek(Ctx& c);
    void CmdReadCddaVendor(Ctx& c);
    void CmdPlayAudio(Ctx& c);
    void CmdStopPlay(Ctx& c);
    void CmdLoadUnload(Ctx& c);
    bool AudioPosition(uint8_t* d, bool msf);
    bool ReadFault(Ctx& c, int64_t lba, uint32_t count);
    // Writing (cmd_write.cpp).
    void CmdWrite(Ctx& c);
    void CmdSendCueSheet(Ctx& c);
    void CmdReserveTrack(Ctx& c);
    void CmdSynchronizeCache(Ctx& c);
    void CmdCloseTrackSession(Ctx& c);
    void CmdFormatUnit(Ctx& c);
    void FormatCdRwFixedPackets(Ctx& c);
    void CmdBlank(Ctx& c);
    bool WriteSequential(Ctx& c, int64_t lba, uint32_t count);
    bool WriteDao(Ctx& c, int64_t lba, uint32_t count);
    bool WriteOverwrite(Ctx& c, int64_t lba, uint32_t count);
    void FinishDaoSession();
    bool SaveIsoUnlocked(const std::string& path, std::string* error) const;
    bool SaveBinCueUnlocked(const std::string& binPath, const std::string& cuePath,
                            std::string* error) const;
    void RefreshOpenTrack();
    void BeginTestWriteIfNeeded();
    void EndTestWrite();

    mutable std::mutex mutex_;
    DriveProfile profile_;
    Medium medium_;
    Script script_;
    bool trayOpen_ = false;
    bool mediumPresent_ = false;
    bool preventRemoval_ = false;
    bool unitAttention_ = false;
    Sense pendingSense_;
    bool havePendingSense_ = false;
    uint16_t readSpeedKbs_ = 0xFFFF, writeSpeedKbs_ = 0xFFFF;
    // Block length and density of the MODE SELECT block descriptor.
    uint32_t blockLength_ = 2048;
    uint8_t density_ = 0;
    // Audio play: the block being played and the end of the play.
    bool playing_ = false;
    int64_t playPos_ = 0, playEnd_ = 0;
    int currentSlot_ = 0;

    // Mode pages: current and default values, bytes from the page code on.
    std::map<uint8_t, std::vector<uint8_t>> pages_, defaultPages_;

    // A long operation running after an immediate command (blank, format).
    struct Background {
        int kind = 0;  // 0 none
        uint8_t asc = 0, ascq = 0;
        int pollsLeft = 0, steps = 0;
        std::function<void()> done;
    } background_;

    // Disc-at-once state between SEND CUE SHEET and the closing SYNCHRONIZE CACHE.
    std::optional<CueSheet> cue_;
    std::optional<int64_t> daoNext_;
    // Test write: the medium as it was before the first simulated write.
    std::optional<MediumState> testWriteSnapshot_;

    std::map<uint8_t, VendorHandler> vendor_;
    std::vector<LogEntry> log_;
    std::string logFile_;
    size_t logDataLimit_ = SIZE_MAX;
    size_t logDataBudget_ = 64u << 20;
    size_t logDataBytes_ = 0;
    std::string autoIso_, autoCue_;
};

// The drive as a plat::scsi::Device (shares ownership of the model).
std::shared_ptr<plat::scsi::Device> MakeDevice(std::shared_ptr<Drive> drive,
                                               plat::scsi::DeviceInfo info);
// The DeviceInfo a drive reports of itself under the given id.
plat::scsi::DeviceInfo InfoFor(const Drive& drive, const std::string& id);

}  // namespace emurec
