// The filter settings record: its stored bytes, the default set, list entries and the push of
// a record into its stage.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "pixel/filterinfo.h"
#include "pixel/stages.h"
#include "platform/base/byteorder.h"

namespace {

DIGITALFILTERINFO Sample() {
    DIGITALFILTERINFO info;
    // Clears the padding as well, so whole records can be compared with memcmp.
    std::memset(&info, 0, sizeof info);
    SetFilterName(&info, L"Ab\u8272");
    // Four different bytes, so a swapped byte order would be noticed.
    info.enabled = 0x01020304;
    info.kind = 7;
    info.active = 0x05;
    info.brightness = 300, info.saturation = -2, info.hue = 511, info.contrast = 255;
    info.noiseStrength = 0x11, info.noiseRange = 0x12, info.noiseThreshold = 0x13;
    info.deinterlaceType = 4, info.sharpnessStrength = 0x21, info.sharpnessNeighbourhood = 1, info.edgeStrength = 0x22;
    // Each layer differs from the next: layer 7 gets offset 7, strength 0x87 and on 1, which the
    // offset test looks for at 592 to 594.
    for (int k = 0; k < 8; ++k) info.ghostLayers[k] = {uint8_t(k), uint8_t(0x80 + k), uint8_t(k & 1), 0};
    info.columnValuesValid = 1, info.verticalGhostStrength = 0x33, info.startLine = 0x1234, info.endLine = 0x2345;
    info.columnCount = 1000;
    // The largest value, 999 × 61 = 60939, still fits 16 bits.
    for (int i = 0; i < 1000; ++i) info.columnValues[i] = uint16_t(i * 61);
    return info;
}

TEST(FilterRecord, StoredBytesSitAtTheirOffsetsAndReadBack) {
    const DIGITALFILTERINFO info = Sample();
    uint8_t bytes[kFilterInfoBytes];
    // The 0xEE filling proves that the writer also sets the gaps, such as bytes 521 and 523, to
    // zero.
    std::memset(bytes, 0xEE, sizeof bytes);
    WriteFilterInfo(info, bytes);
    struct Field {
        size_t offset;
        int width;
        uint32_t value;
    } fields[] = {
        {0, 2, 'A'},        {2, 2, 'b'},        {4, 2, 0x8272},     {6, 2, 0},          {510, 2, 0},
        {512, 4, 0x01020304}, {516, 4, 7},      {520, 1, 5},        {521, 1, 0},        {523, 1, 0},
        {524, 4, 300},      {528, 4, 0xFFFFFFFE}, {532, 4, 511},    {536, 4, 255},      {540, 4, 0},
        {544, 1, 0x11},     {545, 1, 0x12},     {546, 1, 0x13},     {547, 1, 0},        {548, 4, 4},
        {552, 4, 0x21},     {556, 4, 1},        {560, 4, 0x22},     {564, 1, 0},        {565, 1, 0x80},
        {566, 1, 0},        {567, 1, 0},        {592, 1, 7},        {593, 1, 0x87},     {594, 1, 1},
        {596, 4, 1},        {600, 4, 0x33},     {604, 2, 0x1234},   {606, 2, 0x2345},   {608, 4, 1000},
        {612, 2, 0},        {614, 2, 61},       {2610, 2, uint16_t(999 * 61)},
    };
    // Offsets follow from the sizes: the name takes 256 × 2 = 512 bytes, layer 7 starts at 564 + 7
    // × 4 = 592, and the last column value is at 612 + 999 × 2 = 2610.
    for (const Field& f : fields) {
        const uint32_t got = f.width == 4 ? plat::GetLe32(bytes + f.offset) : f.width == 2 ? plat::GetLe16(bytes + f.offset)
                                                                               : bytes[f.offset];
        EXPECT_EQ(got, f.value) << "offset " << f.offset;
    }
    // Field by field and the record's own memory agree on this little-endian layout.
    EXPECT_EQ(std::memcmp(bytes, &info, kFilterInfoBytes), 0);

    DIGITALFILTERINFO back;
    ASSERT_TRUE(ReadFilterInfo(bytes, sizeof bytes, &back));
    // Comparing the full size, padding included, works because the reader must restore each byte
    // of the record.
    EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);
    EXPECT_EQ(FilterName(back), L"Ab\u8272");

    // Too short: refused, the record left alone.
    DIGITALFILTERINFO untouched = Sample();
    EXPECT_FALSE(ReadFilterInfo(bytes, kFilterInfoBytes - 1, &untouched));
    // Sample gives the same record each time, so info serves as the expected content.
    EXPECT_EQ(std::memcmp(&untouched, &info, sizeof info), 0);
    EXPECT_FALSE(ReadFilterInfo(nullptr, kFilterInfoBytes, &untouched));
}

TEST(FilterRecord, NamesStayInsideTheirField) {
    DIGITALFILTERINFO info;
    // With all bits set, enabled reads as -1, and a name running past its field would change it.
    std::memset(&info, 0xFF, sizeof info);
    // 400 characters are cut to 255, since the last of the 256 units is kept for the terminator.
    SetFilterName(&info, std::wstring(400, L'x') );
    EXPECT_EQ(FilterName(info), std::wstring(255, L'x'));
    EXPECT_EQ(info.name[255], 0);
    EXPECT_EQ(info.enabled, -1) << "the next field is untouched";
    SetFilterName(&info, L"\U0001F600z");  // outside the basic plane: a surrogate pair
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200
    // give 0xDE00.
    EXPECT_EQ(info.name[0], 0xD83D);
    EXPECT_EQ(info.name[1], 0xDE00);
    EXPECT_EQ(FilterName(info), L"\U0001F600z");
    // A stored name without its terminator is cut at the end of the field.
    uint8_t bytes[kFilterInfoBytes];
    std::memset(&info, 0, sizeof info);
    // Fills all 256 units, so no terminator is left and the reader has to make its own end at 255.
    for (auto& unit : info.name) unit = u'y';
    WriteFilterInfo(info, bytes);
    ASSERT_TRUE(ReadFilterInfo(bytes, sizeof bytes, &info));
    EXPECT_EQ(FilterName(info), std::wstring(255, L'y'));
}

TEST(FilterRecord, DefaultSetOrderValuesAndNames) {
    const std::map<unsigned, std::wstring> table = {
        {IDS_FILTER_COLOR, L"色調補正"}, {IDS_FILTER_CONTRAST, L"コントラスト"}, {IDS_FILTER_NOISECUT, L"ノイズ除去"},
        {IDS_FILTER_DEINTERLACE, L"インターレス解除"}, {IDS_FILTER_SHARPNESS, L"鮮鋭化"},
        {IDS_FILTER_EDGE, L"エッジ強調"}, {IDS_FILTER_GHOSTCUT, L"ゴースト除去"},
        // the vertical ghost cut's name is missing from this table
    };
    DIGITALFILTERINFO set[kFilterKindCount];
    // The callback returns an empty string for an id it does not know, which must leave the entry
    // in its place with an empty name.
    MakeDefaultFilterSet(set, [&](unsigned id) {
        auto it = table.find(id);
        return it == table.end() ? std::wstring() : it->second;
    });
    // The list order is not the kind number: kind 7 is third and kind 0 is last. The value checks
    // below go by list position.
    const int order[8] = {3, 2, 7, 6, 4, 5, 1, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(set[i].kind, order[i]) << i;
        EXPECT_EQ(set[i].enabled, 0);
        EXPECT_EQ(set[i].active, 0);
    }
    EXPECT_EQ(FilterName(set[0]), L"インターレス解除");
    EXPECT_EQ(FilterName(set[2]), L"") << "missing string: empty name, same place";
    EXPECT_EQ(set[0].deinterlaceType, 0);
    EXPECT_EQ(set[1].noiseStrength, 128);
    EXPECT_EQ(set[1].noiseRange, 3);
    EXPECT_EQ(set[1].noiseThreshold, 128);
    EXPECT_EQ(set[2].startLine, 100);
    EXPECT_EQ(set[2].endLine, 200);
    EXPECT_EQ(set[2].verticalGhostStrength, 128);
    EXPECT_EQ(set[2].columnValuesValid, 0);
    EXPECT_EQ(set[2].columnCount, 0);
    for (const auto& layer : set[3].ghostLayers) {
        EXPECT_EQ(layer.offset, 0);
        EXPECT_EQ(layer.strength, 128);
        EXPECT_EQ(layer.on, 0);
    }
    EXPECT_EQ(set[4].sharpnessStrength, 128);
    EXPECT_EQ(set[4].sharpnessNeighbourhood, 1);
    EXPECT_EQ(set[5].edgeStrength, 128);
    EXPECT_EQ(set[6].contrast, 128);
    EXPECT_EQ(set[7].brightness, 256);
    EXPECT_EQ(set[7].saturation, 256);
    EXPECT_EQ(set[7].hue, 256);
    // Index 7 is the colour record of kind 0; only the fields of a record's own kind get defaults.
    EXPECT_EQ(set[7].contrast, 0) << "other kinds' fields stay zero";

    // The name callback may be absent; the names are then empty.
    MakeDefaultFilterSet(set, nullptr);
    EXPECT_EQ(FilterName(set[7]), L"");

    EXPECT_EQ(FilterKindStringId(5), 31575u);
    // Kinds run 0 to 7, so 8 gives 0, the answer for no string. Deinterlace types end at 4 in the
    // same way: 31512 + 4 = 31516.
    EXPECT_EQ(FilterKindStringId(8), 0u);
    EXPECT_EQ(DeinterlaceTypeStringId(0), 31512u);
    EXPECT_EQ(DeinterlaceTypeStringId(4), 31516u);
    EXPECT_EQ(DeinterlaceTypeStringId(5), 0u);
}

TEST(FilterEntry, CopiesTheRecordAndTakesActiveFromEnabled) {
    // 0x101 shows that active takes just the low byte of enabled, here 1. The 9 put into active
    // beforehand must be overwritten.
    for (int32_t enabled : {0, 1, 0x101}) {
        DIGITALFILTERINFO info = Sample();
        info.enabled = enabled;
        info.active = 9;
        CDigitalFilter entry(info);
        EXPECT_EQ(entry.info->active, uint8_t(enabled & 0xFF));
        EXPECT_EQ(entry.stage, nullptr);
        EXPECT_EQ(entry.GetName(), L"Ab\u8272");
        // Changed after the entry was built, so the entry must still show Sample's 300.
        info.brightness = 1;
        EXPECT_EQ(entry.info->brightness, 300) << "the entry owns its copy";
    }
}

TEST(FilterEntry, RecordValuesReachTheStageOfTheirKind) {
    DIGITALFILTERINFO set[kFilterKindCount];
    MakeDefaultFilterSet(set, nullptr);
    auto color = std::make_unique<CAdjustColorFilter>();
    CAdjustContrastFilter contrast;
    CNoisCutFilter noise;
    CNonInterlessFilter deinterlace;
    CSharpnessFilter sharpness;
    CEdgeFilter edge;
    CGhostCutFilter ghost;
    CVerticalGhostCutFilter vertical;
    // The position in this array is the kind number, which the next loop confirms through the
    // stage codes.
    CPixelFilter* byKind[8] = {color.get(), &contrast, &noise, &deinterlace, &sharpness, &edge, &ghost, &vertical};
    for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(byKind[kind]->stageCode, StageCodeForKind(kind));
    EXPECT_EQ(StageCodeForKind(8), 0xFF);

    // Finds a record by kind, as the set is in list order. The default set has all kinds 0 to 7,
    // so the fallback is not reached here.
    auto of = [&](int kind) -> DIGITALFILTERINFO& {
        for (auto& info : set)
            if (info.kind == kind) return info;
        return set[0];
    };
    of(0).brightness = 300, of(0).saturation = 100, of(0).hue = 400;
    of(1).contrast = 200;
    of(2).noiseStrength = 10, of(2).noiseRange = 5, of(2).noiseThreshold = 20;
    of(3).deinterlaceType = 2;
    of(4).sharpnessStrength = 30, of(4).sharpnessNeighbourhood = 0;
    of(5).edgeStrength = 40;
    of(6).ghostLayers[2] = {5, 60, 1, 0};
    of(7).startLine = 3, of(7).endLine = 30, of(7).verticalGhostStrength = 70;
    of(7).columnValuesValid = 1, of(7).columnCount = 5000;  // more than the record holds
    // Gives each column its own value, ending in 255 + 999 = 1254, so the last gain can be checked
    // exactly.
    for (int i = 0; i < 1000; ++i) of(7).columnValues[i] = uint16_t(255 + i);

    // Cleared first, so that finding both flags at 1 later proves that applying the record raised
    // them.
    color->lumaRebuild = color->chromaRebuild = 0;
    for (int kind = 0; kind < 8; ++kind) ASSERT_EQ(ApplyFilterInfoToStage(of(kind), byKind[kind]), 0) << kind;
    EXPECT_EQ(color->brightness, 300);
    EXPECT_EQ(color->saturation, 100);
    EXPECT_EQ(color->hue, 400);
    EXPECT_EQ(color->lumaRebuild, 1);
    EXPECT_EQ(color->chromaRebuild, 1);
    EXPECT_EQ(contrast.factor, 200);
    // New settings only mark the table as out of date; the flag asks the stage to build it again.
    EXPECT_EQ(contrast.tableRebuild, 1);
    EXPECT_EQ(noise.strength, 10);
    EXPECT_EQ(noise.depth, 5);
    EXPECT_EQ(noise.colorThreshold, 20);
    EXPECT_EQ(deinterlace.mode, 2);
    EXPECT_EQ(sharpness.strength, 30);
    EXPECT_EQ(sharpness.neighbourhood, 0);
    EXPECT_EQ(edge.strength, 40);
    EXPECT_EQ(ghost.layers[2].offset, 5);
    EXPECT_EQ(ghost.layers[2].strength, 60);
    EXPECT_EQ(ghost.layers[2].on, 1);
    EXPECT_EQ(vertical.startRow, 3);
    EXPECT_EQ(vertical.endRow, 30);
    EXPECT_EQ(vertical.strength, 70);
    // Strength and rows have changed, so values that depend on them must be derived again from the
    // stored table.
    EXPECT_EQ(vertical.rederive, 1);
    EXPECT_EQ(vertical.remeasure, 0) << "a stored table is used, not measured again";
    // The stored count of 5000 is cut to the 1000 values a record holds. This has to stop the test
    // on failure, because the next line reads index 999.
    ASSERT_EQ(vertical.gainCount, 1000);
    EXPECT_EQ(vertical.MeasuredGains()[999], 255 + 999);

    // Without a stored table the stage measures at its next frame.
    CVerticalGhostCutFilter fresh;
    // The same record, still with its count and values: the flag alone decides that they are
    // ignored.
    of(7).columnValuesValid = 0;
    ASSERT_EQ(ApplyFilterInfoToStage(of(7), &fresh), 0);
    EXPECT_EQ(fresh.remeasure, 1);
    EXPECT_EQ(fresh.gainCount, 0);

    // A stage of another kind, a missing stage or an unknown kind are refused untouched.
    EXPECT_EQ(ApplyFilterInfoToStage(of(1), &edge), 1);
    EXPECT_EQ(edge.strength, 40);
    EXPECT_EQ(ApplyFilterInfoToStage(of(1), nullptr), 1);
    DIGITALFILTERINFO odd = of(1);
    // The stage is the right one for the copied record, so the refusal can only come from the
    // unknown kind 9.
    odd.kind = 9;
    EXPECT_EQ(ApplyFilterInfoToStage(odd, &contrast), 1);
}

}  // namespace
