// The loaded medium: its kind, its tracks and sessions, and the recording rules that
// decide where the next block may go (next writable address, closing, multisession).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/recorder/block_store.h"

namespace emurec {

enum class MediumKind : uint8_t {
    None, CdRom, CdR, CdRw, DvdRom, DvdR, DvdRw, DvdRDl, DvdPlusR, DvdPlusRDl, DvdPlusRw,
    DvdRam, BdRom, BdR, BdRe, HdDvdRom, HdDvdR, HdDvdRw, HdDvdRDl, DdcdR,
};

enum class Family : uint8_t { None, Cd, Dvd, Bd, HdDvd };

struct MediumTraits {
    MediumKind kind;
    const char* name;       // set-up file name, e.g. "dvd+r-dl"
    uint16_t profile;       // MMC profile number
    Family family;
    bool writable;          // recordable at all
    bool erasable;          // BLANK or re-format makes it new again
    bool randomWritable;    // overwritten in place once formatted (+RW, RAM, BD-RE)
    bool needsFormat;       // must be formatted before writing (+RW, BD-RE)
    int layers;
    int64_t capacity;       // user blocks (CD: start of the last possible lead-out)
    uint8_t bookType;       // DVD physical format book type
};

const MediumTraits& Traits(MediumKind kind);
bool ParseMediumKind(const std::string& name, MediumKind& kind);
const std::vector<MediumKind>& AllMediumKinds();

// Model constants of the CD layout.
inline constexpr int64_t kCdPregap = 150;
inline constexpr int64_t kCdLeadIn = 4500;
inline constexpr int64_t kCdFirstLeadOut = 6750;
inline constexpr int64_t kCdNextLeadOut = 2250;
inline constexpr int64_t kCdRunOut = 2;          // run-out blocks that end a TAO track
inline constexpr int64_t kCdAtipLeadIn = -11634;  // 97:26:66
// Between two DVD/HD DVD/BD sessions (border-out or closure and the next lead-in).
inline constexpr int64_t kDvdSessionGap = 0x3000;

struct Track {
    int number = 1;
    int session = 1;
    int64_t start = 0;    // first block of the track, after its pre-gap
    int64_t pregap = 0;   // pre-gap blocks in front of `start` (CD)
    int64_t size = 0;     // blocks; for the open invisible track the space left
    int64_t written = 0;  // blocks written from `start`
    bool reserved = false;
    bool closed = false;
    uint8_t control = 4;    // sub-channel Q control: 4 data, 0 audio (+1 pre-emphasis, +2 copy)
    uint8_t dataMode = 1;   // 1 Mode 1, 2 Mode 2, 0Fh not known yet
    bool packet = false;    // written incrementally (packet / DVD incremental)
    bool fixedPacket = false;
    uint32_t packetSize = 0;
    std::string isrc;
    uint8_t copyMode = 0;   // Q copy bit: 0 from control, 1 set, 2 clear, 3 alternating

    int64_t Nwa() const { return start + written; }
    bool Blank() const { return written == 0 && !closed; }
    bool Invisible() const { return !reserved && !closed; }
    int64_t End() const { return start + size; }
};

struct Session {
    bool closed = false;
    int64_t leadOut = 0;  // start of its lead-out once closed
};

// Everything about the medium except its blocks (cheap to copy for test-write snapshots).
struct MediumState {
    MediumKind kind = MediumKind::None;
    int64_t capacity = 0;
    bool formatted = false;          // +RW, BD-RE, DVD-RW restricted overwrite, RAM
    int64_t formattedBlocks = 0;
    bool restrictedOverwrite = false;  // DVD-RW in restricted overwrite mode
    bool complete = false;             // no further session may be written
    std::vector<Track> tracks;
    std::vector<Session> sessions;
    int64_t layerBreak = 0;            // L0 data zone capacity (dual layer)
    bool layerBreakSet = false;
    uint8_t bgFormat = 0;              // background format status (0 none .. 3 complete)
    uint8_t discType = 0;              // CD session format: 00h, 10h CD-i, 20h CD-ROM XA
    std::string mcn;
    std::vector<uint8_t> cdText;       // CD-Text packs, 18 bytes each
    int64_t highestWritten = -1;       // random-writable media
    // DVD-RAM write protection as READ DISC STRUCTURE C0h reports it: 04h cartridge, 02h
    // persistent (set and cleared by SEND DISC STRUCTURE C0h). Writes fail while either is set.
    uint8_t ramProtect = 0;
    // DVD-RW restricted overwrite after a quick format or grow: the session stays open
    // (intermediate) until CLOSE SESSION puts its end behind the recorded data, and never
    // below `formatGoal` (the size the format asked for; 0 when it asked for none).
    bool intermediate = false;
    int64_t formatGoal = 0;
    // A CD-R formatted for the high-density mode (profile 0081h): twice the blocks, written
    // with 2048-byte data blocks; `timestamp` is the last one the host sent (14 digits).
    bool highDensity = false;
    std::string timestamp;
};

class Medium : public MediumState {
public:
    BlockStore store;

    const MediumTraits& T() const { return Traits(kind); }
    bool Present() const { return kind != MediumKind::None; }
    bool IsCd() const { return T().family == Family::Cd; }
    bool IsRandomWritable() const;  // written in place at any address now
    bool IsSequential() const;      // written at next writable addresses now
    uint16_t Profile() const;

    // Makes the medium a new blank one of the kind (capacity 0: the kind's default).
    void Reset(MediumKind newKind, int64_t newCapacity = 0);
    // A closed one-track data disc of `blocks` user blocks (the caller fills the store).
    void MakeClosedData(int64_t blocks);
    // Formats random-writable media: one track over `blocks`.
    void Format(int64_t blocks);
    // Makes a blank CD-R a high-density disc of twice its blocks.
    void MakeHighDensity();
    // DVD-RW restricted overwrite. A quick format wipes the disc and opens a formatted area
    // of `blocks` (0: the whole disc); a quick grow opens the area again up to `blocks`
    // (0: the whole disc) and keeps what is recorded (false: not restricted overwrite, or
    // smaller than the area already formatted, or larger than the disc).
    void QuickFormat(int64_t blocks);
    bool QuickGrow(int64_t blocks);
    int64_t GrowSize(int64_t blocks) const;  // the grown size, -1 when refused
    // Ends an open restricted-overwrite session behind its recorded data (false: nothing
    // recorded and no size asked, so there is nothing to close).
    bool CloseRestricted();
    // The address behind the recorded data of a restricted-overwrite disc, in whole packets.
    int64_t RecordedEnd() const;

    // READ DISC INFORMATION fields.
    int DiscStatus() const;        // 0 empty, 1 appendable, 2 complete, 3 random access
    int LastSessionState() const;  // 0 empty, 1 incomplete, 3 complete
    int SessionCount() const { return (int)sessions.size(); }

    // The open-ended (invisible or incomplete) track, or null on a complete disc.
    Track* OpenTrack();
    const Track* OpenTrack() const;
    const Track* FindTrack(int number) const;
    const Track* TrackAt(int64_t lba) const;  // track whose pre-gap or body holds lba
    // Re-places a blank invisible track after the tracks before it (CD pre-gap: `pregap`).
    void PlaceOpenTrack(int64_t pregap = kCdPregap);

    // Fixes a track's size and, for the invisible track, opens the next one.
    void CloseTrack(Track& t, bool taoRunOut);
    // Closes the open session; a new one follows unless `last` or the disc is full.
    // Returns false when a reserved track is still unwritten.
    bool CloseSession(bool last);
    // Reserves the invisible track with a fixed size.
    bool ReserveOpenTrack(int64_t blocks);
    int64_t LastRecorded() const;  // last recorded address, -1 when none
    int64_t UserEnd() const;       // end of the recordable user area
    int64_t LeadOutOf(int session) const;
};

}  // namespace emurec
