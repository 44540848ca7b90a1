// The highlight record: the buttons of one menu page as the multiplexer copies them into the
// highlight information of the navigation packs. Stored little-endian, 1,064 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"

namespace vtsauthor {

class CDVDButton;

// One (palette index, contrast) pair per 2-bit pixel code.
struct HighlightColourState {
    uint8_t pairs[4][2];
};

// The selected state, then the activated state.
struct HighlightColourSet {
    HighlightColourState selection;
    HighlightColourState action;
};

struct HighlightButtonEntry {
    uint8_t colourSet;
    uint8_t autoAction;
    uint16_t startX;
    uint16_t startY;
    uint16_t endX;
    uint16_t endY;
    uint16_t up;
    uint16_t down;
    uint16_t left;
    uint16_t right;
    uint16_t reserved;
    uint32_t commandHigh;  // bytes 0-3 of the navigation command, most significant first
    uint32_t commandLow;   // bytes 4-7
};

struct HighlightRecord {
    static constexpr int kMaxButtons = 36;
    static constexpr int kSize = 1064;

    uint8_t buttonOffset;
    uint8_t reserved0;
    uint8_t buttonCount;
    uint8_t selectableCount;
    uint8_t forcedSelection;
    uint8_t forcedAction;
    HighlightColourSet colours[3];
    uint16_t reserved1;
    HighlightButtonEntry buttons[kMaxButtons];

    // Writes the record field by field, little-endian.
    void Store(uint8_t out[kSize]) const;
    // Reads a stored record back.
    static HighlightRecord Load(const uint8_t in[kSize]);
};

static_assert(sizeof(HighlightButtonEntry) == 28);
static_assert(offsetof(HighlightButtonEntry, commandHigh) == 20);
static_assert(sizeof(HighlightColourSet) == 16);
static_assert(offsetof(HighlightRecord, colours) == 6);
static_assert(offsetof(HighlightRecord, reserved1) == 54);
static_assert(offsetof(HighlightRecord, buttons) == 56);
static_assert(sizeof(HighlightRecord) == HighlightRecord::kSize);

// Contrast of pixel code `code` (0..3) for a contrast percentage: c = p x 15 / 100, scaled by
// 0, 1/3, 2/3 and 1, rounded half up.
uint8_t HighlightContrast(int percent, int code);

// Fills colour set `set` (1..3) from a selection and an action colour given as four bytes
// (red, green, blue, contrast percentage); the palette indexes are 2set - 1 and 2set.
void SetHighlightColours(HighlightRecord& record, int set, const BYTE selection[4], const BYTE action[4]);

// Clamps a button rectangle (left, top, right, bottom) into the displayed picture of TV
// system `tvSystem` and stores it as the entry's area.
void SetHighlightArea(HighlightButtonEntry& entry, const RECT& rect, int tvSystem);

// Colour set, auto action, area and neighbour numbers of `count` buttons that form one menu
// page, after their neighbours were computed. Neighbours are numbered by their 1-based
// position in `buttons`; an empty slot gets the button's own number when `emptyIsSelf` (menus)
// and 0 otherwise (music pages).
void FillHighlightButtons(HighlightRecord& record, CDVDButton* const* buttons, int count, int tvSystem,
                          bool emptyIsSelf);

}  // namespace vtsauthor
