/*
 * Turns the text of a set-up file into ready emulated drives and offers them as devices. Parsing
 * first collects the settings of each [device] section in a Pending record; only when the whole
 * text has passed are the drives built, one by one, by loading a medium, running format and tray
 * commands on it and then attaching files, scripted errors and handlers. The caller's list is
 * replaced only if every device could be built. The provider looks drives up by name and shares
 * them with the devices it opens.
 */
#include "testing/recorder/setup.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/byteorder.h"
#include "testing/recorder/internal.h"

namespace emurec {

namespace {

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string x;
    while (in >> x) w.push_back(x);
    return w;
}

// The whole string must be a number. strtoull accepts a minus sign and wraps the value, hence the
// check of the first character; on overflow it returns the largest value, which the callers' range
// checks refuse. With base 16 a 0x prefix is accepted too.
bool ParseUnsigned(const std::string& s, uint64_t& v, int base = 10) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtoull(s.c_str(), &end, base);
    return *end == 0 && s[0] != '-';
}

// Appends to `out`, which on failure keeps the bytes read so far. The limit of two characters
// keeps each value within a byte, so "1FF" is refused rather than cut.
bool ParseHexBytes(const std::vector<std::string>& w, size_t from, std::vector<uint8_t>& out) {
    for (size_t i = from; i < w.size(); ++i) {
        uint64_t v;
        if (w[i].size() > 2 || !ParseUnsigned(w[i], v, 16)) return false;
        out.push_back((uint8_t)v);
    }
    return true;
}

// The words "all" and "none" count only when they stand alone; within a longer list "none" is an
// error. `out` is cleared first, so a key given twice replaces its list instead of extending it.
bool ParseKinds(const std::string& value, std::vector<MediumKind>& out) {
    out.clear();
    const auto w = Words(value);
    if (w.size() == 1 && w[0] == "all") {
        out = AllMediumKinds();
        return true;
    }
    if (w.size() == 1 && w[0] == "none") return true;
    for (const auto& x : w) {
        MediumKind k;
        if (!ParseMediumKind(x, k) || k == MediumKind::None) return false;
        out.push_back(k);
    }
    return true;
}

bool ParseSpeeds(const std::string& value, std::vector<uint32_t>& out) {
    out.clear();
    for (const auto& x : Words(value)) {
        uint64_t v;
        if (!ParseUnsigned(x, v) || v == 0 || v > 1000) return false;
        out.push_back((uint32_t)v);
    }
    return true;
}

// The settings of one section before its drive exists. Paths stay as written until Build resolves
// them.
struct Pending {
    std::string id;
    DriveProfile profile = DriveProfile::AllMedia();
    // Kept apart from the profile, which starts with every medium writable. The flag tells a
    // missing key (keep that default) from "writes = none" (an empty list).
    std::vector<MediumKind> writes;
    bool writesSet = false;
    MediumKind medium = MediumKind::None;
    int64_t capacity = 0;
    int format = 0;            // 0 none, 1 full, 2 quick
    int64_t formatBlocks = 0;  // quick format size (0: the whole disc)
    std::string image, saveIso, saveCue, logFile;
    bool trayOpen = false;
    struct BusyRule { uint8_t op; int count; SenseCode sense; };
    struct FailRule { uint8_t op; int nth, times; SenseCode sense; plat::scsi::HostStatus host; };
    struct WriteRule { int64_t lba; SenseCode sense; bool once; };
    std::vector<BusyRule> busy;
    std::vector<FailRule> fails;
    std::vector<WriteRule> writeErrors;
    std::vector<WriteRule> readErrors;
    std::vector<std::vector<uint8_t>> pages;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> vendor;
};

// An empty path must stay empty, because SetAutoSave takes it to mean that no file is saved;
// joined to the base it would name the directory.
std::string Resolve(const std::string& base, const std::string& p) {
    if (p.empty() || p[0] == '/' || base.empty()) return p;
    return base + "/" + p;
}

// The order matters: the medium comes first, then the format, then the tray, and the scripted
// rules last, so that the commands sent here neither use up a failure rule nor arm a busy answer.
// `out` is filled only on success.
bool Build(const Pending& p, const std::string& baseDir, DeviceSetup& out, std::string& error) {
    auto drive = std::make_shared<Drive>(p.profile);
    if (!p.image.empty()) {
        const MediumKind kind = p.medium == MediumKind::None ? MediumKind::DvdRom : p.medium;
        std::string why;
        const std::string path = Resolve(baseDir, p.image);
        // The suffix test is case-sensitive, and the length check keeps the offset from going
        // below zero. Without a medium key a cue sheet loads as a CD-ROM and any other image as a
        // DVD-ROM.
        const bool cue = path.size() > 4 && path.compare(path.size() - 4, 4, ".cue") == 0;
        if (cue ? !drive->LoadBinCue(p.medium == MediumKind::None ? MediumKind::CdRom : p.medium, path, &why)
                : !drive->LoadImage(kind, path, &why)) {
            error = "device " + p.id + ": " + why;
            return false;
        }
    } else {
        drive->LoadBlank(p.medium, p.capacity);
    }
    if (p.format) {
        // Formatted as a program would: FORMAT UNIT with the drive's own format (full), or a
        // DVD-RW quick format of the size given (an open restricted-overwrite area).
        uint8_t list[12] = {0, 0, 0, 8};
        // The list is a four-byte header, whose last byte gives the descriptor length 8, and one
        // descriptor with the block count in big-endian order: 4096 blocks become 00 00 10 00. The
        // format type sits in the upper six bits of its byte, so 0x15 is stored as 0x54.
        plat::PutBe32(&list[4], (uint32_t)p.formatBlocks);
        list[8] = 0x15 << 2;
        list[11] = 16;
        plat::scsi::Request r;
        r.cdb[0] = kFormatUnit;
        // The quick format announces a parameter list and so needs the data-out phase set below;
        // the full format sends the bare command.
        r.cdb[1] = p.format == 2 ? 0x11 : 0x00;
        r.cdbLength = 6;
        if (p.format == 2) {
            r.direction = plat::scsi::DataDirection::Out;
            r.data = list;
            r.dataLength = sizeof list;
        }
        plat::scsi::Result res;
        drive->Execute(r, res);
        // Set-up commands are wiped from the log, so a test sees only its own.
        drive->ClearLog();
        // A good status alone is not enough; the medium itself must also say that it is formatted.
        if (res.targetStatus != 0 || !drive->GetMedium().formatted) {
            error = "device " + p.id + ": the medium cannot be formatted so";
            return false;
        }
    }
    if (p.trayOpen) {
        plat::scsi::Request r;
        r.cdb[0] = kStartStop;
        // The load/eject bit with the start bit clear opens the tray. This has to follow the
        // format, which needs the medium inside.
        r.cdb[4] = 0x02;
        r.cdbLength = 6;
        plat::scsi::Result res;
        drive->Execute(r, res);
        drive->ClearLog();
    }
    drive->SetAutoSave(Resolve(baseDir, p.saveIso), Resolve(baseDir, p.saveCue));
    if (!p.logFile.empty()) drive->SetLogFile(Resolve(baseDir, p.logFile));
    for (const auto& b : p.busy) drive->GetScript().AddBusyAfter(b.op, b.count, b.sense);
    for (const auto& f : p.fails) drive->GetScript().AddFailure(f.op, f.nth, f.sense, f.times, f.host);
    for (const auto& w : p.writeErrors) drive->GetScript().AddWriteError(w.lba, w.sense, w.once);
    for (const auto& r : p.readErrors) drive->GetScript().AddReadError(r.lba, r.sense, r.once);
    // The parser admits no page of fewer than two bytes, so the first byte, the page code, exists.
    for (const auto& pg : p.pages) drive->SetModePage(pg[0], pg);
    for (const auto& [op, bytes] : p.vendor) {
        // The handler lives as long as the drive, but `bytes` refers into the Pending record,
        // which goes away after parsing; the lambda therefore owns a copy.
        std::vector<uint8_t> answer = bytes;
        drive->SetVendorHandler(op, [answer](Drive&, const plat::scsi::Request& req, plat::scsi::Result& res) {
            if (req.direction == plat::scsi::DataDirection::In && req.data) {
                // The shorter length wins: an answer of 20 bytes to a request for 8 transfers 8.
                const uint32_t n = std::min<uint32_t>((uint32_t)answer.size(), req.dataLength);
                std::memcpy(req.data, answer.data(), n);
                res.transferred = n;
            }
            return true;
        });
    }
    out.id = p.id;
    out.drive = drive;
    return true;
}

}  // namespace

// Reads the text line by line and stops at the first error, leaving `out` as it was. Errors found
// while reading carry the line number; those from building name the device instead.
bool ParseSetupText(const std::string& text, const std::string& baseDir,
                    std::vector<DeviceSetup>& out, std::string& error) {
    std::vector<Pending> devices;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // Returns false in every case, so a caller can report and leave in one statement. It captures
    // the line counter by reference and thus names the current line.
    auto bad = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        line = Trim(line);
        // Comments take whole lines only; a # or ; further along belongs to the value.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return bad("unclosed section");
            const auto w = Words(line.substr(1, line.size() - 2));
            if (w.size() != 2 || w[0] != "device") return bad("expected [device NAME]");
            // Names must be unique because the provider finds a drive by its name and would return
            // only the first.
            for (const auto& d : devices)
                if (d.id == w[1]) return bad("device " + w[1] + " named twice");
            devices.emplace_back();
            devices.back().id = w[1];
            continue;
        }
        // Only the first equals sign splits the line, so a value may contain others.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return bad("expected key = value");
        if (devices.empty()) return bad("setting outside a [device] section");
        // Fetched anew for each line, since adding a section can move the vector's elements.
        Pending& d = devices.back();
        const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        const auto w = Words(value);
        uint64_t num = 0;
        // The first three are cut to the widths of the standard INQUIRY fields: 8, 16 and 4
        // characters.
        if (key == "vendor") d.profile.vendor = value.substr(0, 8);
        else if (key == "product") d.profile.product = value.substr(0, 16);
        else if (key == "revision") d.profile.revision = value.substr(0, 4);
        else if (key == "serial") d.profile.serial = value.substr(0, 64);
        else if (key == "bus") {
            using plat::scsi::BusType;
            if (value == "atapi") d.profile.bus = BusType::Atapi;
            else if (value == "scsi") d.profile.bus = BusType::Scsi;
            else if (value == "usb") d.profile.bus = BusType::Usb;
            else if (value == "sata") d.profile.bus = BusType::Sata;
            else if (value == "1394") d.profile.bus = BusType::Ieee1394;
            else if (value == "virtual") d.profile.bus = BusType::Virtual;
            else return bad("unknown bus " + value);
        } else if (key == "max_transfer") {
            // From one 2048-byte block up to 16 MiB.
            if (!ParseUnsigned(value, num) || num < 2048 || num > (16u << 20)) return bad("bad max_transfer");
            d.profile.maxTransfer = (uint32_t)num;
        } else if (key == "buffer_kb") {
            if (!ParseUnsigned(value, num) || num > 0xFFFF) return bad("bad buffer_kb");
            d.profile.bufferKb = (uint32_t)num;
        } else if (key == "progress_steps") {
            if (!ParseUnsigned(value, num) || num < 1 || num > 10000) return bad("bad progress_steps");
            d.profile.progressSteps = (int)num;
        } else if (key == "reads") {
            if (!ParseKinds(value, d.profile.reads)) return bad("bad medium list");
        } else if (key == "writes") {
            if (!ParseKinds(value, d.writes)) return bad("bad medium list");
            d.writesSet = true;
        } else if (key == "cd_write_speeds") {
            if (!ParseSpeeds(value, d.profile.cdWriteX)) return bad("bad speeds");
        } else if (key == "dvd_write_speeds") {
            if (!ParseSpeeds(value, d.profile.dvdWriteX)) return bad("bad speeds");
        } else if (key == "bd_write_speeds") {
            if (!ParseSpeeds(value, d.profile.bdWriteX)) return bad("bad speeds");
        } else if (key == "hddvd_write_speeds") {
            if (!ParseSpeeds(value, d.profile.hdWriteX)) return bad("bad speeds");
        } else if (key == "cd_read_speed" || key == "dvd_read_speed" || key == "bd_read_speed" ||
                   key == "hddvd_read_speed") {
            if (!ParseUnsigned(value, num) || num == 0 || num > 1000) return bad("bad speed");
            (key[0] == 'c' ? d.profile.cdReadX : key[0] == 'd' ? d.profile.dvdReadX
             : key[0] == 'b' ? d.profile.bdReadX : d.profile.hdReadX) = (uint32_t)num;
        } else if (key == "cdda_vendor") {
            if (value != "yes" && value != "no") return bad("expected yes or no");
            d.profile.vendorCdda = value == "yes";
        } else if (key == "changer_slots") {
            if (!ParseUnsigned(value, num) || num > 31) return bad("bad changer_slots");
            d.profile.changerSlots = (int)num;
        } else if (key == "unit_attention") {
            if (value != "yes" && value != "no") return bad("expected yes or no");
            d.profile.unitAttentionOnLoad = value == "yes";
        } else if (key == "medium") {
            if (!ParseMediumKind(value, d.medium)) return bad("unknown medium " + value);
        } else if (key == "capacity") {
            // Zero is refused because it marks a capacity that was not given.
            if (!ParseUnsigned(value, num) || num == 0 || num > 0x7FFFFFFF) return bad("bad capacity");
            d.capacity = (int64_t)num;
        } else if (key == "format") {
            // This stream hides the outer one, so reading the value does not disturb the line
            // loop. "quick 5000" gives format 2 with 5000 blocks; plain "quick" leaves 0, the
            // whole disc.
            std::istringstream in(value);
            std::string how, blocks;
            in >> how >> blocks;
            num = 0;
            if (how == "full" && blocks.empty()) d.format = 1;
            else if (how == "quick" && (blocks.empty() || (ParseUnsigned(blocks, num) && num <= 0x7FFFFFFF))) d.format = 2;
            else return bad("expected full or quick [blocks]");
            d.formatBlocks = (int64_t)num;
        } else if (key == "image") d.image = value;
        else if (key == "tray") {
            if (value != "open" && value != "closed") return bad("expected open or closed");
            d.trayOpen = value == "open";
        } else if (key == "save_iso") d.saveIso = value;
        else if (key == "save_cue") d.saveCue = value;
        else if (key == "log_file") d.logFile = value;
        else if (key == "busy_after") {
            uint64_t op, count;
            SenseCode s;
            // The opcode is hexadecimal and the count decimal: "35 3 2/04/08" makes three commands
            // after each successful 35h answer 2/04/08.
            if (w.size() != 3 || !ParseUnsigned(w[0], op, 16) || op > 255 || !ParseUnsigned(w[1], count) ||
                count > 100000 || !ParseSenseCode(w[2], s))
                return bad("expected busy_after = OPCODE COUNT K/ASC/ASCQ");
            d.busy.push_back({(uint8_t)op, (int)count, s});
        } else if (key == "fail") {
            uint64_t op, nth, times = 1;
            SenseCode s;
            plat::scsi::HostStatus host = plat::scsi::HostStatus::Ok;
            if (w.size() < 3 || w.size() > 4 || !ParseUnsigned(w[0], op, 16) || op > 255 ||
                !ParseUnsigned(w[1], nth) || nth < 1 || nth > 1000000)
                return bad("expected fail = OPCODE NTH SENSE|timeout|gone [TIMES]");
            // A bus state leaves the sense at zero, and a sense leaves the host state at Ok. "2A 3
            // timeout 2" lets two 2Ah commands pass and times out the third and fourth.
            if (w[2] == "timeout") host = plat::scsi::HostStatus::Timeout;
            else if (w[2] == "gone") host = plat::scsi::HostStatus::NoConnect;
            else if (!ParseSenseCode(w[2], s)) return bad("bad sense " + w[2]);
            if (w.size() == 4 && (!ParseUnsigned(w[3], times) || times < 1 || times > 1000000))
                return bad("bad repeat count");
            d.fails.push_back({(uint8_t)op, (int)nth, (int)times, s, host});
        } else if (key == "write_error") {
            uint64_t lba;
            SenseCode s{3, 0x0C, 0x00};
            bool once = true;
            if (w.empty() || !ParseUnsigned(w[0], lba) || lba > 0x7FFFFFFF) return bad("bad write_error address");
            // The words after the address may come in any order. A write error fires once unless
            // "always" is given; a read error, below, is the reverse and repeats unless "once" is
            // given.
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == "always") once = false;
                else if (!ParseSenseCode(w[i], s)) return bad("bad sense " + w[i]);
            }
            d.writeErrors.push_back({(int64_t)lba, s, once});
        } else if (key == "read_error") {
            uint64_t lba;
            SenseCode s{3, 0x11, 0x00};
            bool once = false;
            if (w.empty() || !ParseUnsigned(w[0], lba) || lba > 0x7FFFFFFF) return bad("bad read_error address");
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == "once") once = true;
                else if (!ParseSenseCode(w[i], s)) return bad("bad sense " + w[i]);
            }
            d.readErrors.push_back({(int64_t)lba, s, once});
        } else if (key == "mode_page") {
            std::vector<uint8_t> bytes;
            // The mask drops the two flag bits above the page code, so AAh is refused like 2Ah.
            // The drive builds page 2Ah, the capabilities, itself, and 3Fh is the code by which
            // MODE SENSE asks for all pages.
            if (!ParseHexBytes(w, 0, bytes) || bytes.size() < 2 || bytes.size() > 255 ||
                (bytes[0] & 0x3F) == 0x2A || (bytes[0] & 0x3F) == 0x3F)
                return bad("bad mode_page");
            d.pages.push_back(bytes);
        } else if (key == "vendor_command") {
            uint64_t op;
            std::vector<uint8_t> bytes;
            // The first word is the opcode and the rest the answer. The opcode may stand alone,
            // which gives a command that succeeds without data.
            if (w.empty() || !ParseUnsigned(w[0], op, 16) || op > 255 || !ParseHexBytes(w, 1, bytes))
                return bad("bad vendor_command");
            d.vendor.emplace_back((uint8_t)op, bytes);
        } else {
            return bad("unknown key " + key);
        }
    }
    if (devices.empty()) {
        error = "no [device] section";
        return false;
    }
    // Built into a local list, so that a failure at a later device drops the earlier drives and
    // leaves the caller's list alone.
    std::vector<DeviceSetup> built;
    for (auto& p : devices) {
        if (p.writesSet) p.profile.writes = p.writes;
        DeviceSetup s;
        if (!Build(p, baseDir, s, error)) return false;
        built.push_back(std::move(s));
    }
    out = std::move(built);
    return true;
}

// Relative paths in the file count from its own directory: "conf/a.txt" gives the base "conf",
// while a bare "a.txt" gives an empty base and leaves them as written. Carriage returns kept by
// the binary mode are trimmed with each line.
bool LoadSetupFile(const std::string& path, std::vector<DeviceSetup>& out, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << f.rdbuf();
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? std::string() : path.substr(0, slash);
    return ParseSetupText(text.str(), base, out, error);
}

// The target id is the position in the list. Open must count the same way, so that a device
// reports the same id whether listed or opened.
std::vector<plat::scsi::DeviceInfo> EmuProvider::Enumerate() {
    std::vector<plat::scsi::DeviceInfo> v;
    uint8_t target = 0;
    for (const auto& d : devices_) {
        auto info = InfoFor(*d.drive, d.id);
        info.targetId = target++;
        v.push_back(info);
    }
    return v;
}

// Each call makes a new device over the same shared drive, so two openings see one medium, script
// and log. An unknown name gives a null pointer.
std::shared_ptr<plat::scsi::Device> EmuProvider::Open(const std::string& id) {
    uint8_t target = 0;
    for (const auto& d : devices_) {
        if (d.id == id) {
            auto info = InfoFor(*d.drive, d.id);
            info.targetId = target;
            return MakeDevice(d.drive, info);
        }
        ++target;
    }
    return nullptr;
}

// Hands out the very model behind the opened devices, so a test can change its medium or script
// while a program uses it.
std::shared_ptr<Drive> EmuProvider::FindDrive(const std::string& id) const {
    for (const auto& d : devices_)
        if (d.id == id) return d.drive;
    return nullptr;
}

}  // namespace emurec
