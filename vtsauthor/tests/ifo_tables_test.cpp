// Information tables byte for byte, the navigation command words, the media attribute
// conversions, the video manager's content and the VOB analysis on hand-made packs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/text.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/ifo/analyze_vob.h"
#include "vtsauthor/ifo/attributes.h"
#include "vtsauthor/ifo/navi_cmd.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

uint32_t Be(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + i);
    return v;
}

template <class T>
Bytes Written(const T& table, bool* ok = nullptr) {
    CIfoStream s;
    const bool r = table.Write(&s);
    if (ok) *ok = r;
    return s.Bytes();
}

Bytes WordBytes(const NaviWord& w) {
    C_navi_cmd c(w.low, w.high);
    return Written(c);
}

// Media attributes and conversions.

TEST(MediaParam, ValidCombinations) {
    struct Case {
        BYTE coding, size, aspect, tv, rate, audio, quant, sample, channels;
        int valid;
    } cases[] = {
        {1, 3, 0, 0, 3, 0, 0, 0, 0, 1},  // MPEG-1 352x240 4:3 NTSC
        {1, 3, 1, 0, 3, 0, 0, 0, 0, 0},  // ... 16:9
        {2, 2, 1, 0, 3, 0, 0, 0, 0, 0},  // 352x480 16:9
        {2, 1, 1, 1, 1, 0, 0, 0, 0, 1},  // 704x576 16:9 PAL
        {2, 0, 0, 0, 1, 0, 0, 0, 0, 0},  // NTSC with PAL frame rate
        {2, 0, 0, 0, 3, 3, 0, 0, 2, 0},  // MPEG-1 audio, three channels
        {2, 0, 0, 0, 3, 2, 3, 0, 5, 1},  // AC-3 5.1
        {2, 0, 0, 0, 3, 1, 2, 1, 1, 1},  // LPCM 96 kHz 24 bits
        {2, 0, 0, 0, 3, 4, 0, 0, 0, 0},  // unknown audio
    };
    for (const auto& c : cases) {
        CMediaParam m;
        m.videoCoding = c.coding, m.pictureSize = c.size, m.aspect = c.aspect, m.tvSystem = c.tv;
        m.frameRate = c.rate, m.audioCoding = c.audio, m.quantization = c.quant, m.sampleRate = c.sample;
        m.channels = c.channels;
        EXPECT_EQ(m.IsValid(), c.valid) << int(c.coding) << int(c.size) << int(c.aspect) << int(c.audio);
    }
    CMediaParam m;
    EXPECT_EQ(m.userOperations, 0x80000000u);
}

TEST(MediaParam, FramesTimesAndColours) {
    int frames = -1;
    EXPECT_EQ(FramesFrom90kHz(90000, &frames, 0), 1);
    EXPECT_EQ(frames, 29);
    FramesFrom90kHz(90000, &frames, 1);
    EXPECT_EQ(frames, 25);
    FramesFrom90kHz(2000u * 90000, &frames, 1);
    EXPECT_EQ(frames, 50000);
    EXPECT_EQ(FramesFrom90kHz(90000, &frames, 2), 0);
    EXPECT_EQ(frames, 0);
    FramesFrom90kHz(3600u * 90000, &frames, 0);
    EXPECT_EQ(frames, 107892);

    BYTE d[8];
    ASSERT_EQ(PlaybackTimeDigits(2000u * 90000, d, 1), 1);
    EXPECT_EQ(Bytes(d, d + 8), (Bytes{0, 0, 3, 3, 2, 0, 0, 0}));
    // An hour of 29.97 video reads as an hour, as players show it.
    PlaybackTimeDigits(3600u * 90000, d, 0);
    EXPECT_EQ(Bytes(d, d + 8), (Bytes{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(PlaybackTimeDigits(1, d, 5), 0);
    BYTE bcd[4];
    PlaybackTimeBcd(12 * 3003 + 61u * 90000, bcd, 0, 3);  // 1:01 and 12 frames
    EXPECT_EQ(Bytes(bcd, bcd + 4), (Bytes{0x00, 0x01, 0x01, 0xD2}));
    PlaybackTimeBcd(10 * 3600, bcd, 1, 1);
    EXPECT_EQ(bcd[3], 0x50);

    struct Colour {
        BYTE r, g, b, y, cb, cr;
    } colours[] = {{255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128}, {255, 0, 0, 81, 90, 240},
                   {0, 0, 255, 41, 240, 110}};
    for (const auto& c : colours) {
        BYTE y, cb, cr;
        RgbToYCbCr(c.r, c.g, c.b, &y, &cb, &cr);
        EXPECT_EQ(Bytes({y, cb, cr}), Bytes({c.y, c.cb, c.cr})) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(Attributes, VideoAndAudioWords) {
    CMediaParam m;
    m.videoCoding = 2, m.aspect = 1, m.tvSystem = 0, m.pictureSize = 0;
    EXPECT_EQ(VideoAttributeWord(m), 0x4C00);
    m.tvSystem = 1;
    EXPECT_EQ(VideoAttributeWord(m), 0x5C00);
    m.aspect = 0, m.tvSystem = 0;
    EXPECT_EQ(VideoAttributeWord(m), 0x4300);
    m.tvSystem = 1;
    EXPECT_EQ(VideoAttributeWord(m), 0x5300);
    // The picture size fills the resolution bits 5-3 of byte 1, in manager and title sets.
    m.videoCoding = 1, m.pictureSize = 3, m.tvSystem = 0;
    EXPECT_EQ(VideoAttributeWord(m), 0x0318);
    m.videoCoding = 2, m.pictureSize = 1;
    EXPECT_EQ(VideoAttributeWord(m), 0x4308);

    uint64_t w = 1;
    m.audioCoding = 1, m.quantization = 2, m.sampleRate = 1, m.channels = 1;
    EXPECT_EQ(AudioAttributeWord(m, &w), 1);
    EXPECT_EQ(w, 0x8091ull << 48);
    m.audioCoding = 2, m.sampleRate = 0, m.channels = 5;
    AudioAttributeWord(m, &w);
    EXPECT_EQ(w, 0x00C5ull << 48);
    m.audioCoding = 3, m.channels = 1;
    AudioAttributeWord(m, &w);
    EXPECT_EQ(w, 0x4001ull << 48);
    m.audioCoding = 0;
    AudioAttributeWord(m, &w);
    EXPECT_EQ(w, 0u);
    m.audioCoding = 4;
    EXPECT_EQ(AudioAttributeWord(m, &w), 0);
}

// Navigation commands.

TEST(NaviCmd, EveryCommandWord) {
    struct Case {
        NaviWord word;
        Bytes bytes;
    } cases[] = {
        {navi::SetGprm(5, 0x1234), {0x71, 0, 0, 5, 0x12, 0x34, 0, 0}},
        {navi::CopyGprmTo15(6), {0x61, 0, 0, 0x0F, 0, 6, 0, 0}},
        {navi::CopyGprmTo15(3), {0x61, 0, 0, 0x0F, 0, 3, 0, 0}},
        {navi::MultiplyGprm15By1024(), {0x75, 0, 0, 0x0F, 4, 0, 0, 0}},
        {navi::SetHighlightButton1(), {0x56, 0, 0, 0, 4, 0, 0, 0}},
        {navi::SetHighlightFromGprm15(), {0x46, 0, 0, 0, 0, 0x0F, 0, 0}},
        {navi::IfGprmNotEqualGoto(6, 3, 13), {0, 0xB1, 0, 6, 0, 3, 0, 13}},
        {navi::JumpTitle(42), {0x30, 2, 0, 0, 0, 42, 0, 0}},
        {navi::LinkPgc(0x1234), {0x20, 4, 0, 0, 0, 0, 0x12, 0x34}},
        {navi::SetGprm2To1LinkPgc(9), {0x71, 4, 0, 2, 0, 1, 0, 9}},
        {navi::SetGprm6LinkPgc(7, 0x105), {0x71, 4, 0, 6, 0, 7, 1, 5}},
        {navi::IfGprm5LinkPgc(3, 4), {0x20, 0xA4, 0, 5, 0, 3, 0, 4}},
        {navi::IfGprm15LinkPtt(0, 1), {0x20, 0xA5, 0, 0x0F, 0, 0, 0, 1}},
        {navi::IfGprm15LinkPtt(7, 7), {0x20, 0xA5, 0, 0x0F, 0, 7, 0, 7}},
        {navi::LinkCell1(), {0x20, 7, 0, 0, 0, 0, 0, 1}},
        {navi::LinkSub(13), {0x20, 1, 0, 0, 0, 0, 0, 13}},
        {navi::JumpVmgTitleMenu(), {0x30, 6, 0, 0, 0, 0x42, 0, 0}},
        {navi::JumpVmgPgc(0x0102), {0x30, 6, 1, 2, 0, 0xC0, 0, 0}},
        {navi::CallVmgPgc(0x0102), {0x30, 8, 1, 2, 1, 0xC0, 0, 0}},
        {navi::CallRootMenu(), {0x30, 8, 0, 0, 1, 0x83, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(WordBytes(c.word), c.bytes) << std::hex << c.word.high;

    CPGCI pgc;
    EXPECT_EQ(AddNaviCmd(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(AddNaviCmd(&pgc, 0, 0, 3), 0);
    EXPECT_EQ(AddNaviCmd(&pgc, 2, 1, 2), 1);
    EXPECT_EQ(pgc.commands.cell.size(), 1u);
}

// Tables.

TEST(Tables, CommandOnlyPgcAndItsRefusals) {
    CPGCI pgc;
    pgc.commandOffset = 0xEC;
    pgc.playbackTime[3] = 0xC0;
    AddNaviCmd(&pgc, navi::SetHighlightButton1(), 0);
    AddNaviCmd(&pgc, navi::LinkPgc(2), 0);
    AddNaviCmd(&pgc, navi::JumpVmgTitleMenu(), 1);
    pgc.commands.UpdateHeader();
    EXPECT_EQ(pgc.GetSize(), 236 + 8 + 24);
    bool ok = false;
    Bytes b = Written(pgc, &ok);
    ASSERT_TRUE(ok) << "program-map offset 0: header and commands only";
    ASSERT_EQ(b.size(), 268u);
    EXPECT_EQ(b[7], 0xC0);
    EXPECT_EQ(Be(b, 0xE4, 2), 0xECu);
    EXPECT_EQ(Be(b, 0xE6, 2), 0u);
    EXPECT_EQ(Bytes(b.begin() + 0xEC, b.begin() + 0xF4), (Bytes{0, 2, 0, 1, 0, 0, 0, 31}));
    EXPECT_EQ(Be(b, 0xF4, 4), 0x56000000u);
    EXPECT_EQ(Be(b, 0x104, 4), 0x30060000u) << "post-command after the pre-commands";

    // Three programs: one pad byte after the map; a wrong count fails.
    CPGCI cells;
    cells.commandOffset = 0xEC;
    cells.commands.UpdateHeader();
    cells.programCount = 3;
    cells.programMap = {1, 2, 3};
    cells.cellCount = 3;
    cells.cellPlayback.resize(3);
    cells.cellPlayback[1].lastVobuEnd = 0x01020304;
    cells.cellPosition.resize(3, CellPositionEntry{1, 0, 2});
    cells.programMapOffset = 0xEC + 8;
    cells.cellPlaybackOffset = cells.programMapOffset + 4;
    cells.cellPositionOffset = cells.cellPlaybackOffset + 72;
    EXPECT_EQ(cells.GetSize(), 236 + 8 + 4 + 72 + 12);
    b = Written(cells, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(static_cast<int>(b.size()), cells.GetSize());
    EXPECT_EQ(b[0xF4 + 3], 0) << "pad byte";
    EXPECT_EQ(Be(b, 0xF8 + 24 + 20, 4), 0x01020304u);
    EXPECT_EQ(Be(b, 0xF8 + 72 + 8, 4), 0x00010002u);
    cells.programMap.pop_back();
    Written(cells, &ok);
    EXPECT_FALSE(ok);
    cells.programMap.push_back(3);
    cells.commands.preCount = 1;
    Written(cells.commands, &ok);
    EXPECT_FALSE(ok) << "command count disagrees with the list";

    CIfoStream closed;
    closed.Close();
    EXPECT_FALSE(pgc.Write(&closed));
    EXPECT_FALSE(pgc.Write(nullptr));
}

TEST(Tables, TitleTableListsAndMaps) {
    CTT_SRPT tt;
    for (int t = 1; t <= 99; ++t)
        tt.entries.push_back({0x3C, 1, 2, 0, static_cast<BYTE>(t), 1, static_cast<DWORD>(1000 * t)});
    tt.count = 99;
    tt.endAddress = 12 * 99 + 7;
    EXPECT_EQ(tt.GetSize(), 1196);
    EXPECT_EQ(tt.GetSectorCount(), 1);
    bool ok;
    Bytes b = Written(tt, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(b.size(), 1196u);
    EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 20), (Bytes{0x3C, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0x03, 0xE8}));
    tt.count = 98;
    Written(tt, &ok);
    EXPECT_FALSE(ok);

    // Two pointers to one PGC: written once per pointer at the same place.
    CVMGM_LU lu;
    EXPECT_EQ(lu.GetSize(), 0) << "an empty language unit";
    auto pgc = std::make_unique<CPGCI>();
    pgc->commandOffset = 0xEC;
    pgc->offsetInTable = 24;
    lu.count = 2;
    lu.pointers = {{0x82000000u, 24}, {0, 24}};
    lu.endAddress = 24 + 244 - 1;
    lu.pgcs.push_back(std::move(pgc));
    b = Written(lu, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(b.size(), 268u);
    EXPECT_EQ(Be(b, 24 + 0xE4, 2), 0xECu);
    lu.pointers[1].offset = 30;
    Written(lu, &ok);
    EXPECT_FALSE(ok) << "a pointer that names no PGC";

    CVTS_VOBU_ADMAP map;
    map.entries = {0, 5, 9};
    map.endAddress = 15;
    b = Written(map, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(b, (Bytes{0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 9}));
    map.endAddress = 19;
    Written(map, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(map.GetEntityType(), 13);

    CVTS_C_ADT adt;
    adt.count = 1;
    adt.entries.push_back({1, 2, 0, 0x10, 0x20});
    adt.endAddress = 19;
    EXPECT_EQ(Written(adt), (Bytes{0, 1, 0, 0, 0, 0, 0, 19, 0, 1, 2, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x20}));
}

TEST(Tables, VmgiWithoutOptionalTables) {
    CVMGI v;
    v.mat.ttSrptSector = 1;
    v.mat.vtsAtrtSector = 2;
    v.mat.ifoLastSector = 2;
    v.ttSrpt.endAddress = 7;
    v.vtsAtrt.count = 1;
    v.vtsAtrt.pointers = {12};
    v.vtsAtrt.records.resize(1);
    v.vtsAtrt.records[0].area.video = 0x4310;
    v.vtsAtrt.endAddress = 787;
    CIfoStream s;
    ASSERT_TRUE(v.Write(&s));
    const Bytes& b = s.Bytes();
    ASSERT_EQ(b.size(), 3u * 2048);
    EXPECT_EQ(Be(b, 2048 + 4, 4), 7u);
    EXPECT_EQ(Be(b, 4096 + 12, 4), 775u);
    EXPECT_EQ(Be(b, 4096 + 12 + 264, 2), 0x4310u);
    // A table that overruns the next table's sector fails and closes the stream.
    v.mat.vtsAtrtSector = 1;
    CIfoStream t;
    EXPECT_FALSE(v.Write(&t));
    EXPECT_FALSE(t.IsOpen());
}

// The video manager.

struct Vmg : ::testing::Test {
    CDVDManager m;
    // Title t with a filled VTSI of `sectors` last sector.
    CDVDTitle* AddTitle(int kind, DWORD lastSector, int parts) {
        CDVDTitle* t = m.CreateTitle(kind - 5);  // script kinds 1 slide, 2 chapter, 3 music
        CVTSI* v = t->CreateVtsi();
        v->mat.vtsLastSector = lastSector;
        v->mat.attributes.video = 0x4300;
        if (kind == kKindChapterTitle)
            for (int i = 0; i < parts; ++i) static_cast<CDVDTitleChapter*>(t)->AddPoint(i * 30, 1);
        if (kind == kKindSlideTitle)
            for (int i = 0; i < parts; ++i) static_cast<CDVDTitleSlide*>(t)->AddPicture(L"p.jpg");
        return t;
    }
    vtsauthor::CDVDMenu* AddMenu(int tv = 0, int audio = 0, uint32_t duration = 36036) {
        vtsauthor::CDVDMenu* menu = m.CreateMenu();
        CMediaParam& p = menu->Media();
        p.videoCoding = 2, p.tvSystem = tv, p.frameRate = tv ? 1 : 3, p.audioCoding = audio;
        const int k = m.GetMenuCount();
        CCellParam* c = m.MenuAnalysis().AddCell(k, 1);
        c->AddVobu({k * 100, k * 100 + 9, 1000, 1000 + int32_t(duration) / 2});
        c->AddVobu({k * 100 + 10, k * 100 + 19, 1000 + int32_t(duration) / 2, 1000 + int32_t(duration)});
        return menu;
    }
    const CPGCI& Pgc(int number) const { return *m.GetVmgi()->pgciUt.units[0]->pgcs[number - 1]; }
    static std::vector<NaviWord> Pre(const CPGCI& p) {
        std::vector<NaviWord> out;
        for (const auto& c : p.commands.pre) out.push_back({c->high, c->low});
        return out;
    }
};

TEST_F(Vmg, WithoutMenus) {
    AddTitle(kKindChapterTitle, 999, 3);
    AddTitle(kKindSlideTitle, 499, 4);
    m.SetVmgPadding(16);
    ASSERT_EQ(m.BuildVmgi(), 1);
    const CVMGI& v = *m.GetVmgi();
    ASSERT_EQ(v.pgciUt.units[0]->pgcs.size(), 4u) << "entry, play A and B, one return PGC";
    EXPECT_EQ(Pre(Pgc(1)), (std::vector<NaviWord>{navi::SetHighlightButton1(), navi::SetGprm2To1LinkPgc(2)}));
    EXPECT_EQ(Pre(Pgc(2)), (std::vector<NaviWord>{navi::SetGprm(1, 1), navi::SetGprm(3, 0),
                                                  navi::IfGprmNotEqualGoto(2, 1, 5), navi::JumpTitle(1),
                                                  navi::IfGprmNotEqualGoto(2, 2, 7), navi::JumpTitle(2),
                                                  navi::LinkPgc(3)}));
    EXPECT_EQ(Pre(Pgc(3)), std::vector<NaviWord>{navi::LinkPgc(1)});
    EXPECT_EQ(Pre(Pgc(4)), std::vector<NaviWord>{navi::LinkPgc(1)});

    CIfoStream s;
    ASSERT_TRUE(v.Write(&s));
    const Bytes& b = s.Bytes();
    EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "DVDVIDEO-VMG");
    // N = MAT + title table + PGCI_UT + attribute table = 4 sectors.
    EXPECT_EQ(b.size(), 4u * 2048);
    EXPECT_EQ(Be(b, 0x0C, 4), 7u) << "no menu VOB: 2N - 1";
    EXPECT_EQ(Be(b, 0x1C, 4), 3u);
    EXPECT_EQ(Be(b, 0x20, 2), 0x10u);
    EXPECT_EQ(Be(b, 0x26, 4), 0x00010001u);
    EXPECT_EQ(b[0x2A], 1);
    EXPECT_EQ(Be(b, 0x3E, 2), 2u);
    EXPECT_EQ(std::string(b.begin() + 0x40, b.begin() + 0x60), std::string(32, ' '));
    const uint32_t fpSize = 236 + 8 + 8 * 6;
    EXPECT_EQ(Be(b, 0x80, 4), 1024 + fpSize - 1);
    EXPECT_EQ(Be(b, 0x84, 4), 0x400u);
    const uint32_t sectors[8] = {0, 1, 2, 0, 3, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Be(b, 0xC0 + 4 * i, 4), sectors[i]) << i;
    EXPECT_EQ(Be(b, 0x100, 4), 0u) << "no menu attributes";
    EXPECT_EQ(Be(b, 0x154, 2), 0u);
    // First play: five clears, then jump to the title menu.
    EXPECT_EQ(Be(b, 0x400 + 0xEC, 4), 0x00000006u);
    EXPECT_EQ(Be(b, 0x400 + 0xEC + 8 + 40, 4), 0x30060000u);
    // Title table: starts after the manager, its padding and each title set.
    EXPECT_EQ(Be(b, 2048, 2), 2u);
    EXPECT_EQ(Bytes(b.begin() + 2048 + 8, b.begin() + 2048 + 20),
              (Bytes{0x3C, 1, 0, 3, 0, 0, 1, 1, 0, 0, 0, 8 + 16}));
    EXPECT_EQ(b[2048 + 20], 0x1C);
    EXPECT_EQ(Be(b, 2048 + 20 + 8, 4), 24u + 1000);
    // Language unit: "jp", title menu present, entry PGC category.
    EXPECT_EQ(Bytes(b.begin() + 4096, b.begin() + 4096 + 12), (Bytes{0, 1, 0, 0, 0, 0, 0x04, 0x5F, 0x6A, 0x70, 0, 0x80}));
    EXPECT_EQ(Be(b, 4096 + 16 + 8, 4), 0x82000000u);
    // Attribute table: two records of 776 bytes after the pointers.
    EXPECT_EQ(Be(b, 6144, 2), 2u);
    EXPECT_EQ(Be(b, 6144 + 4, 4), 780u * 2 + 7);
    EXPECT_EQ(Be(b, 6144 + 12, 4), 8u + 8 + 776);
    EXPECT_EQ(Be(b, 6144 + 16 + 264, 2), 0x4300u);

    m.SetVmgPadding(0);
    m.SetFirstPlay(m.GetTitle(1));
    ASSERT_EQ(m.BuildVmgi(), 1);
    const CPGCI& fp = *m.GetVmgi()->mat.firstPlay;
    EXPECT_EQ(fp.commands.post.back()->high, navi::JumpVmgPgc(2).high);
    EXPECT_EQ(fp.commands.post[5]->low, navi::SetGprm(2, 2).low);
    EXPECT_EQ(m.GetVmgi()->ttSrpt.entries[0].titleSetStart, 8u);
}

TEST_F(Vmg, ManyTitlesAndMenus) {
    for (int t = 0; t < 51; ++t) AddTitle(kKindChapterTitle, 99, 1);
    for (int k = 0; k < 121; ++k) AddMenu();
    ASSERT_EQ(m.BuildVmgi(), 1);
    const int M = 121;
    const CPGCI& playA = Pgc(2 * M + 2);
    EXPECT_EQ(playA.commands.pre.size(), 2u + 100 + 1);
    EXPECT_EQ(Pre(playA).back(), navi::LinkPgc(2 * M + 3));
    EXPECT_EQ(Pre(Pgc(2 * M + 3)), (std::vector<NaviWord>{navi::IfGprmNotEqualGoto(2, 51, 3), navi::JumpTitle(51),
                                                           navi::LinkPgc(1)}));
    const CPGCI& back1 = Pgc(2 * M + 4);
    ASSERT_EQ(back1.commands.pre.size(), 3u + 120 + 1);
    EXPECT_EQ(Pre(back1)[0], navi::CopyGprmTo15(6));
    EXPECT_EQ(Pre(back1)[3], navi::IfGprm5LinkPgc(1, 2));
    EXPECT_EQ(Pre(back1).back(), navi::LinkPgc(2 * M + 5));
    EXPECT_EQ(Pre(Pgc(2 * M + 5)), (std::vector<NaviWord>{navi::IfGprm5LinkPgc(121, 122), navi::LinkPgc(1)}));
    EXPECT_EQ(m.GetVmgi()->vobuAdmap.entries.size(), 242u);
}

TEST_F(Vmg, MenuProgramChainsAndAttributes) {
    auto* title = static_cast<CDVDTitleChapter*>(AddTitle(kKindChapterTitle, 99, 3));
    auto* menu = AddMenu();
    auto* second = AddMenu(0, 2, 90000);
    BYTE sel[4] = {255, 0, 0, 50}, act[4] = {0, 0, 255, 50};
    menu->SetColor(sel, 1, 2);
    menu->SetColor(act, 0, 2);
    menu->SetUserOperation(0x80000000u);
    second->SetUserOperation(0x11);
    menu->AddButton()->SetLink(title->GetChapter(2));
    menu->AddButton()->SetLink(second);
    menu->AddButton();
    menu->AddButton()->SetLink(title);
    ASSERT_EQ(m.BuildVmgi(), 1);

    // Menu 1: still (12 frames, no audio); menu 2 has audio and loops.
    const CPGCI& p = Pgc(2);
    ASSERT_EQ(p.cellPlayback.size(), 1u);
    EXPECT_EQ(p.cellPlayback[0].category, 0x0200FF01u);
    EXPECT_EQ(Bytes(p.playbackTime, p.playbackTime + 4), (Bytes{0, 0, 0, 0xD2}));
    EXPECT_EQ(p.cellPlayback[0].firstVobuStart, 100u);
    EXPECT_EQ(p.cellPlayback[0].lastVobuStart, 110u);
    EXPECT_EQ(p.cellPlayback[0].lastVobuEnd, 119u);
    EXPECT_EQ(p.prohibitedOperations, 0u);
    EXPECT_EQ(p.audioControl[0], 0);
    EXPECT_EQ(p.subpictureControl[0], 0x80000000u);
    EXPECT_EQ(Bytes(p.palette[0], p.palette[0] + 4), (Bytes{0, 16, 128, 128}));
    EXPECT_EQ(Bytes(p.palette[3], p.palette[3] + 4), (Bytes{0, 81, 240, 90}));
    EXPECT_EQ(Bytes(p.palette[4], p.palette[4] + 4), (Bytes{0, 41, 110, 240}));
    EXPECT_EQ(p.programMapOffset, 236 + 16);
    EXPECT_EQ(p.cellPlaybackOffset, 236 + 16 + 2);
    EXPECT_EQ(p.cellPositionOffset, 236 + 16 + 2 + 24);
    const CPGCI& q = Pgc(3);
    EXPECT_EQ(q.cellPlayback[0].category, 0x02000001u);
    EXPECT_EQ(q.audioControl[0], 0x8000);
    EXPECT_EQ(q.prohibitedOperations, 0x11u);

    // Button program of menu 1 (PGC M + 2 = 4).
    EXPECT_EQ(Pre(Pgc(4)),
              (std::vector<NaviWord>{navi::SetGprm(1, 0), navi::SetGprm(5, 1), navi::SetHighlightButton1(),
                                     navi::IfGprmNotEqualGoto(6, 1, 7), navi::SetGprm(3, 3), navi::JumpTitle(1),
                                     navi::IfGprmNotEqualGoto(6, 2, 10), navi::SetGprm(3, 0), navi::LinkPgc(3),
                                     navi::IfGprmNotEqualGoto(6, 3, 13), navi::SetGprm(3, 0), navi::LinkPgc(2),
                                     navi::IfGprmNotEqualGoto(6, 4, 16), navi::SetGprm(3, 0), navi::JumpTitle(1),
                                     navi::LinkPgc(2)}));
    EXPECT_EQ(Pre(Pgc(5)).size(), 4u) << "no buttons: set-up and the final link";

    CIfoStream s;
    ASSERT_TRUE(m.GetVmgi()->Write(&s));
    const Bytes& b = s.Bytes();
    EXPECT_EQ(Be(b, 0x100, 2), 0x4300u);
    EXPECT_EQ(Be(b, 0x102, 2), 1u) << "menu 2 has audio";
    EXPECT_EQ(Be(b, 0x104, 2), 0x00C0u);
    EXPECT_EQ(Be(b, 0x154, 2), 1u);
    const CVMGI_MAT& mat = m.GetVmgi()->mat;
    EXPECT_EQ(mat.menuVobSector, mat.ifoLastSector + 1);
    EXPECT_EQ(mat.cAdtSector, mat.vtsAtrtSector + 1);
    EXPECT_EQ(mat.vobuAdmapSector, mat.cAdtSector + 1);
    const size_t adt = size_t(mat.cAdtSector) * 2048;
    EXPECT_EQ(Bytes(b.begin() + adt, b.begin() + adt + 20),
              (Bytes{0, 2, 0, 0, 0, 0, 0, 31, 0, 1, 1, 0, 0, 0, 0, 100, 0, 0, 0, 119}));
    EXPECT_EQ(Be(b, size_t(mat.vobuAdmapSector) * 2048, 4), 19u);

    // A menu missing from the analysis fails the build.
    m.CreateMenu();
    EXPECT_EQ(m.BuildVmgi(), 0);
}

TEST_F(Vmg, VersionAndTitleTableRefusals) {
    AddTitle(kKindMusicTitle, 99, 0);
    AddMenu(1, 2);
    ASSERT_EQ(m.BuildVmgi(), 1);
    EXPECT_EQ(m.GetVmgi()->mat.version, 0x11);
    EXPECT_EQ(m.GetVmgi()->ttSrpt.entries[0].playbackType, 0x7D);
    m.GetMenu(0)->Media().audioCoding = 3;
    ASSERT_EQ(m.BuildVmgi(), 1);
    EXPECT_EQ(m.GetVmgi()->mat.version, 0x10);
    m.GetMenu(0)->Media().audioCoding = 9;
    EXPECT_EQ(m.BuildVmgi(), 0) << "audio coding above 3";
    m.GetMenu(0)->Media().audioCoding = 0;
    m.CreateTitle(2);  // no information tables
    EXPECT_EQ(m.BuildVmgi(), 0);
}

TEST(Vtsi, ManagementTableFill) {
    CDVDManager m;
    auto* t = static_cast<CDVDTitleChapter*>(m.CreateTitle(2));
    CVTSI* v = t->CreateVtsi();
    v->pttSrpt.count = 1;
    v->pttSrpt.pointers = {12};
    v->pttSrpt.units.push_back(std::make_unique<CTTU>());
    v->pttSrpt.units[0]->entries.resize(600);  // two sectors
    v->pttSrpt.endAddress = v->pttSrpt.GetSize() - 1;
    v->pgcit.count = 0;
    v->vobuAdmap.entries = {0};
    v->vobuAdmap.endAddress = 7;
    CMediaParam& p = t->Media();
    p.videoCoding = 2, p.pictureSize = 2, p.tvSystem = 1, p.frameRate = 1, p.audioCoding = 2, p.channels = 5;
    ASSERT_EQ(t->FillVtsiMat(), 1);
    const CVTSI_MAT& mat = v->mat;
    // N = 1 + 2 (PTT) + 1 (PGCIT header) + 1 (VOBU map) = 5.
    EXPECT_EQ(mat.ifoLastSector, 4u);
    EXPECT_EQ(mat.vtsLastSector, 9u);
    EXPECT_EQ(mat.titleVobSector, 5u);
    EXPECT_EQ(mat.pgcitSector, 3u);
    EXPECT_EQ(mat.menuPgciUtSector, 4u);
    EXPECT_EQ(mat.tmaptSector, 4u);
    EXPECT_EQ(mat.cAdtSector, 4u);
    EXPECT_EQ(mat.vobuAdmapSector, 4u);
    EXPECT_EQ(mat.version, 0x11);
    Bytes b = Written(mat);
    ASSERT_EQ(b.size(), 2048u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "DVDVIDEO-VTS");
    EXPECT_EQ(Be(b, 0x80, 4), 0x7FFu);
    EXPECT_EQ(Be(b, 0x200, 2), 0x5310u);
    EXPECT_EQ(Be(b, 0x202, 2), 1u);
    EXPECT_EQ(Be(b, 0x204, 2), 0x00C5u);
    EXPECT_EQ(Be(b, 0x254, 2), 0u) << "chapter titles have no sub-picture stream";

    auto* music = m.CreateTitle(3);
    music->CreateVtsi();
    music->Media().audioCoding = 0;
    music->Media().sampleRate = 1;
    ASSERT_EQ(music->FillVtsiMat(), 1);
    EXPECT_EQ(music->GetVtsi()->mat.attributes.audioCount, 1);
    EXPECT_EQ(music->GetVtsi()->mat.attributes.audio[0], 0x0010ull << 48);
    EXPECT_EQ(music->GetVtsi()->mat.attributes.subpictureCount, 1);
    music->Media().audioCoding = 4;
    EXPECT_EQ(music->FillVtsiMat(), 0);
}

// VOB analysis on hand-made packs.

struct Vob {
    Bytes data;
    Bytes& Pack(uint32_t code) {
        size_t at = data.size();
        data.resize(at + 2048, 0);
        uint8_t* p = data.data() + at;
        p[2] = 1, p[3] = 0xBA;
        p[14] = code >> 24, p[15] = code >> 16, p[16] = code >> 8, p[17] = code;
        return data;
    }
    static void Put(uint8_t* p, uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) p[i] = v & 0xFF, v >>= 8;
    }
    // A navigation pack opening a VOBU of `packs` packs (the rest are video packs).
    void Vobu(int vob, int cell, int packs, uint32_t ptm, int audioBound = 1) {
        const uint32_t lbn = static_cast<uint32_t>(data.size() / 2048);
        Pack(0x1BB);
        uint8_t* p = data.data() + lbn * 2048;
        p[23] = audioBound << 2;
        Put(p + 57, ptm, 4);
        Put(p + 61, ptm + 3003 * 15, 4);
        Put(p + 1035, lbn, 4);
        Put(p + 1039, packs - 1, 4);
        Put(p + 1055, vob, 2);
        p[1058] = cell;
        Put(p + 1075, 1000, 4);
        Put(p + 1079, 500000, 4);
        for (int i = 1; i < packs; ++i) Pack(0x1E0);
    }
    std::wstring Save(const std::string& name, size_t extra = 0) const {
        fs::path path = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), data.size());
        for (size_t i = 0; i < extra; ++i) out.put(0);
        return plat::Utf8ToWide(path.string());
    }
};

int CountReports(int, void* user) {
    ++*static_cast<int*>(user);
    return 1;
}
int StopAtOnce(int, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

TEST(AnalyzeVob, CellsAndVobus) {
    Vob vob;
    vob.Vobu(1, 1, 3, 1000);
    vob.Vobu(1, 1, 2, 46045);
    vob.Vobu(1, 2, 4, 91090);
    vob.Vobu(1, 1, 1, 136135);  // cell 1 again: a second record
    const std::wstring path = vob.Save("cells.vob", 1000);

    CAnalyzeVOB a;
    ASSERT_EQ(a.AddFile(path.c_str()), 1);
    EXPECT_EQ(a.GetPackCount(0), 10) << "the trailing partial pack is not counted";
    EXPECT_EQ(a.GetPackCount(1), -1);
    int reports = 0;
    ASSERT_EQ(a.Scan(CountReports, &reports), 1);
    EXPECT_GT(reports, 1);
    ASSERT_EQ(a.GetCellCount(), 3);
    EXPECT_EQ(a.GetCell(-1), nullptr);
    const CCellParam* c = a.GetCell(0);
    ASSERT_EQ(c->GetVobuCount(), 2);
    int32_t s, e, sp, ep;
    ASSERT_EQ(c->GetVobu(1, &s, &e, &sp, &ep), 1);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(e, 4);
    EXPECT_EQ(sp, 46045);
    EXPECT_EQ(ep, 46045 + 45045);
    EXPECT_EQ(c->GetVobu(2, &s, &e, &sp, &ep), 0);
    EXPECT_EQ(a.GetCell(1)->cellId, 2);
    EXPECT_EQ(a.GetCell(1)->vobus[0].endSector, 8);
    EXPECT_EQ(a.FindCell(1, 1), a.GetCell(0));
    EXPECT_EQ(a.FindCell(2, 1), nullptr);
    ASSERT_EQ(a.ReadPresentationInterval(), 1);
    int start, end;
    a.GetPresentationInterval(&start, &end);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, 500000);

    reports = 0;
    CAnalyzeVOB b;
    b.AddFile(path.c_str());
    EXPECT_EQ(b.Scan(StopAtOnce, &reports), 0);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(b.Cancelled());
}

TEST(AnalyzeVob, RefusedAndBrokenFiles) {
    Vob good;
    good.Vobu(1, 1, 2, 0);
    const std::wstring path = good.Save("good.vob");
    CAnalyzeVOB a;
    for (int i = 0; i < 9; ++i) ASSERT_EQ(a.AddFile(path.c_str()), 1);
    EXPECT_EQ(a.AddFile(path.c_str()), 0) << "a tenth file";
    a.Reset();
    EXPECT_EQ(a.AddFile(nullptr), 0);
    EXPECT_EQ(a.AddFile(L"/no/such.vob"), 0);
    Vob text;
    text.data.assign(4096, 'x');
    EXPECT_EQ(a.AddFile(text.Save("text.vob").c_str()), 0);

    // A VOBU that runs past the end of the file: the VOB was cut short.
    Vob cut;
    cut.Vobu(1, 1, 2, 0);
    cut.Vobu(1, 1, 5, 45045);
    cut.data.resize(cut.data.size() - 2 * 2048);
    ASSERT_EQ(a.AddFile(cut.Save("cut.vob").c_str()), 1);
    EXPECT_EQ(a.Scan(nullptr, nullptr), 0);

    // A navigation pack cut inside its data.
    Vob half;
    half.Vobu(1, 1, 1, 0);
    half.data.resize(1040);
    a.Reset();
    ASSERT_EQ(a.AddFile(half.Save("half.vob").c_str()), 1);
    EXPECT_EQ(a.GetPackCount(0), 0);
    EXPECT_EQ(a.Scan(nullptr, nullptr), 1) << "no whole pack: nothing to read";
    EXPECT_EQ(a.GetCellCount(), 0);

    // Packs without any navigation pack: no cells, and no interval.
    Vob bare;
    bare.Pack(0x1E0);
    bare.Pack(0x1E0);
    a.Reset();
    ASSERT_EQ(a.AddFile(bare.Save("bare.vob").c_str()), 1);
    EXPECT_EQ(a.Scan(nullptr, nullptr), 1);
    EXPECT_EQ(a.GetCellCount(), 0);
    EXPECT_EQ(a.ReadPresentationInterval(), 0);
    EXPECT_EQ(a.ProbeAudio(), 0);
    EXPECT_EQ(a.ProbeVideo(), 0);
}

TEST(AnalyzeVob, MenuVobWithoutNavigationPacksIsAnAnalysisError) {
    const fs::path prod = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "prodbare";
    fs::create_directories(prod / "VIDEO_TS");
    Vob bare;
    bare.Pack(0x1E0);
    std::ofstream(prod / "VIDEO_TS" / "VIDEO_TS.VOB", std::ios::binary)
        .write(reinterpret_cast<const char*>(bare.data.data()), bare.data.size());
    CDVDManager m;
    ASSERT_EQ(m.SetProdFolder(plat::Utf8ToWide(prod.string()).c_str()), 1);
    m.CreateTitle(2)->CreateVtsi();
    m.CreateMenu();
    EXPECT_EQ(m.WriteVmgi(nullptr), 0);
    int code = 0;
    m.GetError(&code, nullptr);
    EXPECT_EQ(code, DVD_ERR_ANALYZE_MENUVOB);
    EXPECT_FALSE(fs::exists(prod / "VIDEO_TS" / "VIDEO_TS.IFO"));
}

TEST(WriteVmgi, DiscWithoutMenusWritesIfoAndBackup) {
    const fs::path prod = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "prodplain";
    CDVDManager m;
    fs::create_directories(prod);
    ASSERT_EQ(m.SetProdFolder(plat::Utf8ToWide(prod.string()).c_str()), 1);
    m.CreateTitle(2)->CreateVtsi()->mat.vtsLastSector = 99;
    // No VIDEO_TS folder: the write fails and leaves nothing behind.
    EXPECT_EQ(m.WriteVmgi(nullptr), 0);
    EXPECT_EQ(m.GetVmgi(), nullptr);
    fs::create_directories(prod / "VIDEO_TS");
    std::ofstream(prod / "VIDEO_TS" / "VIDEO_TS.BUP") << "old";
    wchar_t path[MAX_PATH + 1] = {};
    ASSERT_EQ(m.WriteVmgi(path), 1);
    EXPECT_NE(std::wstring(path).find(L"VIDEO_TS.IFO"), std::wstring::npos);
    std::ifstream ifo(prod / "VIDEO_TS" / "VIDEO_TS.IFO", std::ios::binary), bup(prod / "VIDEO_TS" / "VIDEO_TS.BUP", std::ios::binary);
    const std::string a((std::istreambuf_iterator<char>(ifo)), {}), b((std::istreambuf_iterator<char>(bup)), {});
    EXPECT_EQ(a.size(), 4u * 2048);
    EXPECT_EQ(a, b);
    m.DeleteOutputs();
    EXPECT_FALSE(fs::exists(prod / "VIDEO_TS" / "VIDEO_TS.IFO"));
    EXPECT_FALSE(fs::exists(prod / "VIDEO_TS" / "VIDEO_TS.BUP"));
}

// Video probes: video packs whose data (the 2030 bytes after the start code) holds a
// sequence header at the given positions; a header whose four bytes run past the pack is no
// header (the search reads nothing beyond the pack and goes on to the next one).
TEST(AnalyzeVob, VideoProbes) {
    // 720 x 480 16:9 29.97 Hz, and 352 x 288 4:3 25 Hz.
    struct Header {
        int pack, at;
        uint8_t size[4];
        bool extension;
    };
    struct Case {
        const char* what;
        int packs;
        std::vector<Header> headers;
        int result, version, width, height, aspect, rate;
    } cases[] = {
        {"at the start, with an extension", 1, {{0, 0, {0x2D, 0x01, 0xE0, 0x34}, true}}, 1, 2, 720, 480, 1, 0},
        {"the last whole header of the pack", 1, {{0, 2022, {0x16, 0x01, 0x20, 0x23}, false}}, 1, 1, 352, 288, 0, 1},
        {"start code in the last bytes, one pack", 1, {{0, 2025, {0x2D, 0x01, 0xE0, 0x34}, false}}, 0, -1, -1, -1, -1, -1},
        {"start code at 2023, one pack", 1, {{0, 2023, {0x2D, 0x01, 0xE0, 0x34}, false}}, 0, -1, -1, -1, -1, -1},
        {"cut in the first pack, whole in the second", 2,
         {{0, 2024, {0x2D, 0x01, 0xE0, 0x34}, false}, {1, 100, {0x16, 0x01, 0x20, 0x23}, false}}, 1, 1, 352, 288, 0, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        Vob v;
        for (int i = 0; i < c.packs; ++i) v.Pack(0x1E0);
        ASSERT_EQ(v.data.size(), 2048u * c.packs) << c.what;
        for (const auto& h : c.headers) {
            uint8_t* window = v.data.data() + h.pack * 2048 + 18;
            const uint8_t code[4] = {0, 0, 1, 0xB3};
            for (int i = 0; i < 4 && h.at + i < 2030; ++i) window[h.at + i] = code[i];
            for (int i = 0; i < 4 && h.at + 4 + i < 2030; ++i) window[h.at + 4 + i] = h.size[i];
            if (h.extension) window[h.at + 12] = 0, window[h.at + 13] = 0, window[h.at + 14] = 1, window[h.at + 15] = 0xB5;
        }
        CAnalyzeVOB a;
        ASSERT_EQ(a.AddFile(v.Save("video" + std::to_string(++n) + ".vob").c_str()), 1) << c.what;
        EXPECT_EQ(a.ProbeVideo(), c.result) << c.what;
        int version, width, height, aspect, rate;
        a.GetVideo(&version, &width, &height, &aspect, &rate);
        EXPECT_EQ(version, c.version) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        EXPECT_EQ(aspect, c.aspect) << c.what;
        EXPECT_EQ(rate, c.rate) << c.what;
    }
}

// Audio probes: one navigation pack, then one audio pack of the given start code whose
// PES header data is `header` bytes long, followed by `payload`.
void ProbeOf(CAnalyzeVOB& a, uint32_t code, const Bytes& payload, int audioBound = 1) {
    Vob v;
    v.Vobu(1, 1, 1, 0, audioBound);
    v.Pack(code);
    uint8_t* p = v.data.data() + 2048;
    p[22] = 5;  // header data length
    std::copy(payload.begin(), payload.end(), p + 28);
    static int n = 0;
    a.Reset();
    a.AddFile(v.Save("audio" + std::to_string(++n) + ".vob").c_str());
}

TEST(AnalyzeVob, AudioProbes) {
    struct Case {
        const char* what;
        uint32_t code;
        Bytes payload;
        int result, coding, quant, rate, channels;
    } cases[] = {
        {"LPCM 96 kHz 24 bits stereo", 0x1BD, {0xA0, 1, 0, 4, 0, 0x91}, 1, 1, 2, 1, 1},
        {"AC-3 5.1", 0x1BD, {0x80, 1, 0, 1, 0x0B, 0x77, 0, 0, 0x1C, 0x08, 0xF5, 0, 0, 0}, 1, 2, 3, 0, 5},
        {"AC-3 dual mono", 0x1BD, {0x80, 1, 0, 1, 0x0B, 0x77, 0, 0, 0x1C, 0x08, 0x00, 0, 0, 0}, 1, 2, 3, 0, 8},
        {"AC-3 without sync", 0x1BD, {0x80, 1, 0, 1, 0, 0}, 1, 2, -1, -1, -1},
        {"DTS", 0x1BD, {0x88}, 1, 4, -1, -1, -1},
        {"MPEG-1 Layer II 48 kHz stereo", 0x1C0, {0xFF, 0xFD, 0xA4, 0x00}, 1, 3, 0, 0, 1},
        {"MPEG-1 Layer II 44.1 kHz", 0x1C0, {0xFF, 0xFD, 0xA0, 0x00}, 1, 3, 0, 2, 1},
        {"MPEG-2 audio", 0x1C0, {0xFF, 0xF5, 0xA4, 0x00}, 0, 3, -1, -1, -1},
    };
    for (const auto& c : cases) {
        CAnalyzeVOB a;
        ProbeOf(a, c.code, c.payload);
        EXPECT_EQ(a.ProbeAudio(), c.result) << c.what;
        int coding, quant, rate, channels;
        a.GetAudio(&coding, &quant, &rate, &channels);
        EXPECT_EQ(coding, c.coding) << c.what;
        if (c.result) {
            EXPECT_EQ(quant, c.quant) << c.what;
            EXPECT_EQ(rate, c.rate) << c.what;
            EXPECT_EQ(channels, c.channels) << c.what;
        }
    }
    CAnalyzeVOB silent;
    ProbeOf(silent, 0x1BD, {0x80}, 0);
    ASSERT_EQ(silent.ProbeAudio(), 1);
    int coding, channels;
    silent.GetAudio(&coding, nullptr, nullptr, &channels);
    EXPECT_EQ(coding, 0) << "audio bound 0 wins over the audio pack";
    EXPECT_EQ(channels, 0);
}

}  // namespace
