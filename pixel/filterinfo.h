// One image filter's settings (`DIGITALFILTERINFO`), the eight filter kinds, the default
// filter set of a new movie, and one entry of a movie's filter list (`CDigitalFilter`).
//
// Project files store each record unchanged: 2612 bytes, little-endian, the offsets pinned
// below. Files are written and read field by field (WriteFilterInfo, ReadFilterInfo).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pixel/pixelfilter.h"
#include "pixel/filter_ids.h"

// Filter kinds (not the stage codes of the chain).
enum DigitalFilterKind : int32_t {
    kFilterColor = 0,
    kFilterContrast = 1,
    kFilterNoiseCut = 2,
    kFilterDeinterlace = 3,
    kFilterSharpness = 4,
    kFilterEdge = 5,
    kFilterGhostCut = 6,
    kFilterVerticalGhostCut = 7,
};
constexpr int kFilterKindCount = 8;
constexpr int kFilterNameUnits = 256;     // UTF-16 units, NUL included
constexpr int kFilterColumnValues = 1000;

struct DIGITALFILTERGHOSTLAYER {
    uint8_t offset;    // 0..255
    uint8_t strength;  // 0..255, 128 neutral
    uint8_t on;        // 0 or 1
    uint8_t reserved;
};

struct DIGITALFILTERINFO {
    char16_t name[kFilterNameUnits];  // display name, NUL-terminated
    int32_t enabled;                  // 1 = applied
    int32_t kind;                     // DigitalFilterKind
    uint8_t active;                   // low byte of enabled when the entry was made or changed
    uint8_t reserved1[3];
    int32_t brightness;               // kind 0: 0..511, neutral 256
    int32_t saturation;
    int32_t hue;
    int32_t contrast;                 // kind 1: 0..255, neutral 128
    int32_t reserved2;
    uint8_t noiseStrength;            // kind 2
    uint8_t noiseRange;               // kind 2: 1..5 frames
    uint8_t noiseThreshold;
    uint8_t reserved3;
    int32_t deinterlaceType;          // kind 3: 0..4
    int32_t sharpnessStrength;        // kind 4
    int32_t sharpnessNeighbourhood;   // kind 4: 0 four, 1 eight neighbours
    int32_t edgeStrength;             // kind 5
    DIGITALFILTERGHOSTLAYER ghostLayers[8];  // kind 6
    int32_t columnValuesValid;        // kind 7: column count and values hold a table
    int32_t verticalGhostStrength;    // kind 7
    uint16_t startLine;               // kind 7: first row of the measuring band
    uint16_t endLine;                 // kind 7: last row of the band
    int32_t columnCount;              // kind 7: valid entries of columnValues
    uint16_t columnValues[kFilterColumnValues];  // kind 7: measured per-column gains
};

static_assert(sizeof(DIGITALFILTERINFO) == 2612, "DIGITALFILTERINFO is 2612 bytes");
static_assert(offsetof(DIGITALFILTERINFO, enabled) == 512);
static_assert(offsetof(DIGITALFILTERINFO, kind) == 516);
static_assert(offsetof(DIGITALFILTERINFO, active) == 520);
static_assert(offsetof(DIGITALFILTERINFO, brightness) == 524);
static_assert(offsetof(DIGITALFILTERINFO, saturation) == 528);
static_assert(offsetof(DIGITALFILTERINFO, hue) == 532);
static_assert(offsetof(DIGITALFILTERINFO, contrast) == 536);
static_assert(offsetof(DIGITALFILTERINFO, noiseStrength) == 544);
static_assert(offsetof(DIGITALFILTERINFO, noiseRange) == 545);
static_assert(offsetof(DIGITALFILTERINFO, noiseThreshold) == 546);
static_assert(offsetof(DIGITALFILTERINFO, deinterlaceType) == 548);
static_assert(offsetof(DIGITALFILTERINFO, sharpnessStrength) == 552);
static_assert(offsetof(DIGITALFILTERINFO, sharpnessNeighbourhood) == 556);
static_assert(offsetof(DIGITALFILTERINFO, edgeStrength) == 560);
static_assert(offsetof(DIGITALFILTERINFO, ghostLayers) == 564);
static_assert(offsetof(DIGITALFILTERINFO, columnValuesValid) == 596);
static_assert(offsetof(DIGITALFILTERINFO, verticalGhostStrength) == 600);
static_assert(offsetof(DIGITALFILTERINFO, startLine) == 604);
static_assert(offsetof(DIGITALFILTERINFO, endLine) == 606);
static_assert(offsetof(DIGITALFILTERINFO, columnCount) == 608);
static_assert(offsetof(DIGITALFILTERINFO, columnValues) == 612);

constexpr size_t kFilterInfoBytes = 2612;

// Writes the record's 2612 bytes, field by field, little-endian.
void WriteFilterInfo(const DIGITALFILTERINFO& info, uint8_t out[kFilterInfoBytes]);
// Reads a record from `size` bytes: false (record untouched) when fewer than 2612.
bool ReadFilterInfo(const uint8_t* in, size_t size, DIGITALFILTERINFO* info);

// The string-table id of each kind's name, and of each de-interlace type's name.
unsigned FilterKindStringId(int kind);        // 0 for an unknown kind
unsigned DeinterlaceTypeStringId(int type);   // 0 for an unknown type

// Looks a string id up; returns the text, or an empty string when the string is missing.
typedef std::function<std::wstring(unsigned id)> FilterNameLoader;

// The default filter set of a new movie, in its order (de-interlace, noise cut, vertical ghost
// cut, ghost cut, sharpness, edge, contrast, colour), every record disabled.
void MakeDefaultFilterSet(DIGITALFILTERINFO out[kFilterKindCount], const FilterNameLoader& loadName);

// Copies a name into the record (UTF-16, at most 255 units, NUL-terminated).
void SetFilterName(DIGITALFILTERINFO* info, const std::wstring& name);
std::wstring FilterName(const DIGITALFILTERINFO& info);

// One entry of a movie's filter list: its own copy of a record and the movie's stage of the
// record's kind (not owned; every entry of a kind points to the movie's one stage of it).
class CDigitalFilter {
public:
    explicit CDigitalFilter(const DIGITALFILTERINFO& info);
    virtual ~CDigitalFilter();
    CDigitalFilter(const CDigitalFilter&) = delete;
    CDigitalFilter& operator=(const CDigitalFilter&) = delete;

    std::wstring GetName() const;

    DIGITALFILTERINFO* info;
    CPixelFilter* stage;
};

// Pushes a record's values into the stage of its kind (what making a list entry does):
// 0, or 1 when the stage is missing, of another kind, or the kind is unknown.
int ApplyFilterInfoToStage(const DIGITALFILTERINFO& info, CPixelFilter* stage);
