/*
 * Converts filter records to and from their stored bytes, builds the default filter set, and hands
 * a record's settings to the processing stage of its kind. Writer and Reader walk the byte layout
 * in one fixed field order, so WriteFilterInfo and ReadFilterInfo must change together. Names pass
 * through SetFilterName and FilterName, which translate between wide strings and the UTF-16 units
 * in the record. A CDigitalFilter holds a private copy of a record, and ApplyFilterInfoToStage
 * copies such values into a stage once the stage's code has been checked.
 */
#include "pixel/filterinfo.h"

#include <algorithm>
#include <cstring>

#include "pixel/stages.h"

namespace {

// Little-endian field writer and reader over the record's bytes.
struct Writer {
    // Next byte to write. It moves with each field and has no end check, so the caller's buffer
    // must hold the whole record.
    uint8_t* p;
    void U8(uint8_t v) { *p++ = v; }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Zero(int n) { while (n-- > 0) U8(0); }
};

struct Reader {
    const uint8_t* p;
    uint8_t U8() { return *p++; }
    uint16_t U16() {
        const uint16_t lo = U8();
        // The low byte is read in its own statement because the operands of | have no fixed
        // evaluation order, and two reads in one expression could swap the bytes.
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        // Widening to uint32_t before the shift keeps a high half of 0x8000 or more out of the
        // sign bit of an int.
        return lo | (uint32_t(U16()) << 16);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    void Skip(int n) { p += n; }
};

}  // namespace

void WriteFilterInfo(const DIGITALFILTERINFO& in, uint8_t out[kFilterInfoBytes]) {
    Writer w{out};
    for (char16_t unit : in.name) w.U16(static_cast<uint16_t>(unit));
    w.I32(in.enabled);
    w.I32(in.kind);
    w.U8(in.active);
    // Reserved bytes are written as zeros whatever the record holds, here and at the later gaps.
    // They keep the next field at its pinned offset: active is at 520, brightness at 524.
    w.Zero(3);
    w.I32(in.brightness);
    w.I32(in.saturation);
    w.I32(in.hue);
    w.I32(in.contrast);
    w.Zero(4);
    w.U8(in.noiseStrength);
    w.U8(in.noiseRange);
    w.U8(in.noiseThreshold);
    w.Zero(1);
    w.I32(in.deinterlaceType);
    w.I32(in.sharpnessStrength);
    w.I32(in.sharpnessNeighbourhood);
    w.I32(in.edgeStrength);
    for (const DIGITALFILTERGHOSTLAYER& layer : in.ghostLayers) {
        w.U8(layer.offset);
        w.U8(layer.strength);
        w.U8(layer.on);
        w.Zero(1);
    }
    w.I32(in.columnValuesValid);
    w.I32(in.verticalGhostStrength);
    w.U16(in.startLine);
    w.U16(in.endLine);
    w.I32(in.columnCount);
    for (uint16_t v : in.columnValues) w.U16(v);
}

bool ReadFilterInfo(const uint8_t* data, size_t size, DIGITALFILTERINFO* out) {
    // Extra bytes after the record are accepted and ignored.
    if (!data || !out || size < kFilterInfoBytes) return false;
    // Fields are gathered in a zeroed local and copied to the caller at the end. Skipped reserved
    // bytes therefore come out as zero rather than as stored.
    DIGITALFILTERINFO info{};
    Reader r{data};
    for (char16_t& unit : info.name) unit = static_cast<char16_t>(r.U16());
    info.name[kFilterNameUnits - 1] = 0;  // a stored name always ends inside the field
    info.enabled = r.I32();
    info.kind = r.I32();
    info.active = r.U8();
    r.Skip(3);
    info.brightness = r.I32();
    info.saturation = r.I32();
    info.hue = r.I32();
    info.contrast = r.I32();
    r.Skip(4);
    info.noiseStrength = r.U8();
    info.noiseRange = r.U8();
    info.noiseThreshold = r.U8();
    r.Skip(1);
    info.deinterlaceType = r.I32();
    info.sharpnessStrength = r.I32();
    info.sharpnessNeighbourhood = r.I32();
    info.edgeStrength = r.I32();
    for (DIGITALFILTERGHOSTLAYER& layer : info.ghostLayers) {
        layer.offset = r.U8();
        layer.strength = r.U8();
        layer.on = r.U8();
        r.Skip(1);
    }
    info.columnValuesValid = r.I32();
    info.verticalGhostStrength = r.I32();
    info.startLine = r.U16();
    info.endLine = r.U16();
    info.columnCount = r.I32();
    for (uint16_t& v : info.columnValues) v = r.U16();
    *out = info;
    return true;
}

unsigned FilterKindStringId(int kind) {
    // Indexed by kind, so the order must follow DigitalFilterKind: entry 3 is the de-interlace
    // name.
    static const unsigned kIds[kFilterKindCount] = {IDS_FILTER_COLOR,     IDS_FILTER_CONTRAST, IDS_FILTER_NOISECUT,
                                                    IDS_FILTER_DEINTERLACE, IDS_FILTER_SHARPNESS, IDS_FILTER_EDGE,
                                                    IDS_FILTER_GHOSTCUT,  IDS_FILTER_VGHOSTCUT};
    return kind >= 0 && kind < kFilterKindCount ? kIds[kind] : 0;
}

unsigned DeinterlaceTypeStringId(int type) {
    static const unsigned kIds[5] = {IDS_DEINTERLACE_ODD, IDS_DEINTERLACE_ODD_DOUBLE, IDS_DEINTERLACE_EVEN,
                                     IDS_DEINTERLACE_EVEN_DOUBLE, IDS_DEINTERLACE_DOUBLE};
    return type >= 0 && type < 5 ? kIds[type] : 0;
}

void SetFilterName(DIGITALFILTERINFO* info, const std::wstring& name) {
    // Clearing the whole field supplies the terminator and leaves nothing of a longer earlier name
    // behind.
    std::memset(info->name, 0, sizeof info->name);
    int n = 0;
    for (wchar_t ch : name) {
        const uint32_t cp = static_cast<uint32_t>(ch);
        const int units = cp > 0xFFFF ? 2 : 1;
        // Stops before a character that would take the last unit, which stays NUL. With 254 units
        // used, a two-unit character no longer fits and is dropped whole, so no half pair is
        // stored.
        if (n + units > kFilterNameUnits - 1) break;
        if (units == 2) {
            // Splits a code point above 0xFFFF into a surrogate pair. For 0x1F600 the remainder is
            // 0xF600, which gives 0xD83D here and 0xDE00 on the next line.
            info->name[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            info->name[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            info->name[n++] = static_cast<char16_t>(cp);
        }
    }
}

std::wstring FilterName(const DIGITALFILTERINFO& info) {
    std::wstring out;
    for (int i = 0; i < kFilterNameUnits && info.name[i]; ++i) {
        const uint32_t unit = info.name[i];
        // Joins a high surrogate only with a low one directly after it, and checks the index
        // before looking ahead. An unpaired surrogate falls through and is kept as a single
        // character.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < kFilterNameUnits && info.name[i + 1] >= 0xDC00 &&
            info.name[i + 1] < 0xE000) {
            out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (info.name[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<wchar_t>(unit);
        }
    }
    return out;
}

void MakeDefaultFilterSet(DIGITALFILTERINFO out[kFilterKindCount], const FilterNameLoader& loadName) {
    // List order of the default set, which differs from the numeric order of the kinds.
    static const int kOrder[kFilterKindCount] = {kFilterDeinterlace, kFilterNoiseCut,  kFilterVerticalGhostCut,
                                                 kFilterGhostCut,    kFilterSharpness, kFilterEdge,
                                                 kFilterContrast,    kFilterColor};
    for (int i = 0; i < kFilterKindCount; ++i) {
        DIGITALFILTERINFO& info = out[i];
        // Zero covers every field not set below, including enabled, active and the reserved bytes.
        std::memset(&info, 0, sizeof info);
        info.kind = kOrder[i];
        // An empty loader is allowed and leaves the name blank; calling an empty std::function
        // would throw.
        SetFilterName(&info, loadName ? loadName(FilterKindStringId(info.kind)) : std::wstring());
        switch (info.kind) {
        case kFilterDeinterlace: info.deinterlaceType = 0; break;
        case kFilterNoiseCut:
            info.noiseStrength = 128, info.noiseRange = 3, info.noiseThreshold = 128;
            break;
        case kFilterVerticalGhostCut:
            info.startLine = 100, info.endLine = 200, info.verticalGhostStrength = 128;
            break;
        case kFilterGhostCut:
            // Only the strength is set; offset and on stay 0, so all eight layers start switched
            // off.
            for (DIGITALFILTERGHOSTLAYER& layer : info.ghostLayers) layer.strength = 128;
            break;
        case kFilterSharpness: info.sharpnessStrength = 128, info.sharpnessNeighbourhood = 1; break;
        case kFilterEdge: info.edgeStrength = 128; break;
        case kFilterContrast: info.contrast = 128; break;
        case kFilterColor: info.brightness = info.saturation = info.hue = 256; break;
        }
    }
}

// Copies the record to the heap, so later changes to the caller's record do not reach this entry.
// The stage starts as null and has to be attached by other code.
CDigitalFilter::CDigitalFilter(const DIGITALFILTERINFO& record) : info(new DIGITALFILTERINFO(record)), stage(nullptr) {
    info->active = static_cast<uint8_t>(info->enabled & 0xFF);
}

// Frees the record copy only, since the stage belongs to the movie and may be shared by other
// entries.
CDigitalFilter::~CDigitalFilter() { delete info; }

std::wstring CDigitalFilter::GetName() const { return FilterName(*info); }

// Neither enabled nor active is looked at, so a disabled record's values are pushed too.
int ApplyFilterInfoToStage(const DIGITALFILTERINFO& info, CPixelFilter* stage) {
    // The code match is what makes the static_casts below valid. 0xFF is refused first, so an
    // unknown kind cannot match a stage that happens to carry that code.
    if (!stage || StageCodeForKind(info.kind) == 0xFF || stage->stageCode != StageCodeForKind(info.kind)) return 1;
    switch (info.kind) {
    case kFilterColor: {
        auto* s = static_cast<CAdjustColorFilter*>(stage);
        s->brightness = static_cast<uint16_t>(info.brightness);
        s->saturation = static_cast<uint16_t>(info.saturation);
        s->hue = static_cast<uint16_t>(info.hue);
        s->lumaRebuild = 1;
        s->chromaRebuild = 1;
        break;
    }
    case kFilterContrast:
        // The cast keeps the low byte, so the record must stay within 0..255: 256 would arrive as
        // 0.
        static_cast<CAdjustContrastFilter*>(stage)->SetContrast(static_cast<uint8_t>(info.contrast));
        break;
    case kFilterNoiseCut: {
        auto* s = static_cast<CNoisCutFilter*>(stage);
        s->strength = info.noiseStrength;
        s->depth = info.noiseRange;
        s->colorThreshold = info.noiseThreshold;
        break;
    }
    case kFilterDeinterlace:
        static_cast<CNonInterlessFilter*>(stage)->mode = static_cast<uint8_t>(info.deinterlaceType);
        break;
    case kFilterSharpness: {
        auto* s = static_cast<CSharpnessFilter*>(stage);
        s->strength = static_cast<uint8_t>(info.sharpnessStrength);
        s->neighbourhood = static_cast<uint8_t>(info.sharpnessNeighbourhood);
        break;
    }
    case kFilterEdge: static_cast<CEdgeFilter*>(stage)->strength = static_cast<uint8_t>(info.edgeStrength); break;
    case kFilterGhostCut: {
        auto* s = static_cast<CGhostCutFilter*>(stage);
        // Layers that are off are pushed as well, so a layer left on by an earlier record gets
        // switched off.
        for (int k = 0; k < 8; ++k)
            s->SetLayer(k, info.ghostLayers[k].offset, info.ghostLayers[k].strength, info.ghostLayers[k].on);
        break;
    }
    case kFilterVerticalGhostCut: {
        auto* s = static_cast<CVerticalGhostCutFilter*>(stage);
        s->SetStartLine(info.startLine);
        s->SetEndLine(info.endLine);
        s->strength = static_cast<uint8_t>(info.verticalGhostStrength);
        s->rederive = 1;
        // The column gains come last, after the lines are set. They are passed only for a valid
        // table with a positive count, and a count of 1500 is cut to 1000.
        s->SetLines(info.startLine, info.endLine);
        // A stored table never reads past the record's 1000 values.
        if (info.columnValuesValid && info.columnCount > 0)
            s->SetColumnGains(info.columnValues, std::min(info.columnCount, kFilterColumnValues));
        break;
    }
    }
    return 0;
}
