#include "testing/recorder/cue_sheet.h"

#include <cstdint>
#include <map>

namespace emurec {

namespace {
bool Bad(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}
}  // namespace

int CueBlockSize(uint8_t dataForm) {
    int main;
    switch (dataForm & 0x3F) {
        case 0x00: main = 2352; break;  // CD-DA from the host
        case 0x01: main = 0; break;     // CD-DA silence made by the drive
        case 0x10: main = 2048; break;  // Mode 1 user data
        case 0x11: main = 2352; break;  // Mode 1 whole sector
        case 0x14: main = 0; break;     // Mode 1 zeros made by the drive
        case 0x20: main = 2336; break;  // Mode 2 after the header
        case 0x21: main = 2352; break;  // Mode 2 whole sector
        case 0x24: main = 0; break;     // Mode 2 zeros made by the drive
        default: return -1;
    }
    return main + ((dataForm & 0xC0) ? 96 : 0);
}

bool CueFormIsAudio(uint8_t dataForm) { return (dataForm & 0x3E) == 0x00; }

uint8_t CueSheet::FormAt(int64_t lba) const {
    uint8_t form = leadInForm;
    for (const auto& [addr, f] : forms) {
        if (addr > lba) break;
        form = f;
    }
    return form;
}

bool ParseCueSheet(const uint8_t* data, size_t size, CueSheet& out, std::string* why) {
    out = CueSheet{};
    if (!data || size == 0 || size % 8 != 0) return Bad(why, "length is not a multiple of 8");
    const size_t n = size / 8;
    bool haveLeadIn = false, haveLeadOut = false;
    std::map<int, std::string> isrcs;
    int64_t lastAddr = INT64_MIN;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = data + i * 8;
        const uint8_t adr = e[0] & 0x0F, ctl = e[0] >> 4;
        if (adr == 2) {  // catalogue number, two entries of ASCII digits
            for (int k = 1; k < 8 && out.mcn.size() < 13; ++k) {
                if (e[k] < '0' || e[k] > '9') return Bad(why, "catalogue digit out of range");
                out.mcn += (char)e[k];
            }
            continue;
        }
        if (adr == 3) {  // ISRC, two entries of 6 characters each
            if (e[1] < 1 || e[1] > 99) return Bad(why, "ISRC track number out of range");
            isrcs[e[1]].append(reinterpret_cast<const char*>(e + 2), 6);
            continue;
        }
        if (adr != 1) return Bad(why, "unknown ADR");
        const uint8_t tno = e[1], index = e[2], form = e[3];
        const uint8_t m = e[5], s = e[6], f = e[7];
        if (s >= 60 || f >= 75) return Bad(why, "absolute time out of range");
        const int64_t addr = ((int64_t)m * 60 + s) * 75 + f - 150;
        if (CueBlockSize(form) < 0) return Bad(why, "unknown data form");
        if (tno == 0) {
            if (haveLeadIn) return Bad(why, "second lead-in");
            if (index != 0) return Bad(why, "lead-in index");
            haveLeadIn = true;
            out.leadInForm = form;
            continue;
        }
        if (!haveLeadIn) return Bad(why, "no lead-in entry first");
        if (haveLeadOut) return Bad(why, "entry after the lead-out");
        if (addr < lastAddr) return Bad(why, "addresses go backwards");
        lastAddr = addr;
        if (tno == 0xAA) {
            if (index != 1) return Bad(why, "lead-out index");
            haveLeadOut = true;
            out.leadOut = addr;
            out.forms.emplace_back(addr, form);
            continue;
        }
        if (tno < 1 || tno > 99) return Bad(why, "track number out of range");
        if (index > 99) return Bad(why, "index out of range");
        CueTrack* t = out.tracks.empty() ? nullptr : &out.tracks.back();
        if (!t || t->number != tno) {
            for (const auto& ct : out.tracks)
                if (ct.number == tno) return Bad(why, "track entries interleaved");
            if (t && tno != t->number + 1) return Bad(why, "track numbers not consecutive");
            out.tracks.push_back(CueTrack{});
            t = &out.tracks.back();
            t->number = tno;
            t->index0 = addr;
            t->index1 = INT64_MIN;
        }
        if (index == 1) {
            if (t->index1 != INT64_MIN) return Bad(why, "second index 1");
            t->index1 = addr;
            t->control = ctl;
            t->dataForm = form;
        } else if (index == 0) {
            if (t->index1 != INT64_MIN) return Bad(why, "index 0 after index 1");
        }
        out.forms.emplace_back(addr, form);
    }
    if (!haveLeadIn) return Bad(why, "no lead-in entry");
    if (!haveLeadOut) return Bad(why, "no lead-out entry");
    if (out.tracks.empty()) return Bad(why, "no tracks");
    for (auto& t : out.tracks)
        if (t.index1 == INT64_MIN) return Bad(why, "track without index 1");
    for (const auto& [tno, text] : isrcs) {
        CueTrack* t = nullptr;
        for (auto& ct : out.tracks)
            if (ct.number == tno) t = &ct;
        if (!t) return Bad(why, "ISRC for a track that is not there");
        if (text.size() != 12) return Bad(why, "ISRC not 12 characters");
        t->isrc = text;
    }
    if (out.leadOut <= out.tracks.back().index1) return Bad(why, "empty last track");
    if (!out.mcn.empty() && out.mcn.size() != 13) return Bad(why, "catalogue number not 13 digits");
    return true;
}

}  // namespace emurec
