#include "vtsauthor/menu/highlight.h"

#include <cmath>
#include <cstring>

#include "platform/base/byteorder.h"
#include "vtsauthor/authoring/object_base.h"

namespace vtsauthor {

namespace {

// Little-endian fields at a cursor that moves on past them.
void WriteLe16(uint8_t*& p, uint16_t v) {
    plat::PutLe16(p, v);
    p += 2;
}
void WriteLe32(uint8_t*& p, uint32_t v) {
    plat::PutLe32(p, v);
    p += 4;
}
uint16_t ReadLe16(const uint8_t*& p) {
    const uint16_t v = plat::GetLe16(p);
    p += 2;
    return v;
}
uint32_t ReadLe32(const uint8_t*& p) {
    const uint32_t v = plat::GetLe32(p);
    p += 4;
    return v;
}

uint16_t ClampY(int value, int tvSystem) {
    if (value < 2) return 2;
    if (tvSystem == 0 && value > 479) return 479;
    if (tvSystem == 1 && value > 574) return 574;
    return static_cast<uint16_t>(value);
}

uint16_t ClampX(int value) { return static_cast<uint16_t>(value < 0 ? 0 : value > 719 ? 719 : value); }

}  // namespace

void HighlightRecord::Store(uint8_t out[kSize]) const {
    uint8_t* p = out;
    *p++ = buttonOffset;
    *p++ = reserved0;
    *p++ = buttonCount;
    *p++ = selectableCount;
    *p++ = forcedSelection;
    *p++ = forcedAction;
    for (const auto& set : colours)
        for (const auto* state : {&set.selection, &set.action})
            for (const auto& pair : state->pairs) *p++ = pair[0], *p++ = pair[1];
    WriteLe16(p, reserved1);
    for (const auto& b : buttons) {
        *p++ = b.colourSet;
        *p++ = b.autoAction;
        for (uint16_t v : {b.startX, b.startY, b.endX, b.endY, b.up, b.down, b.left, b.right, b.reserved}) WriteLe16(p, v);
        WriteLe32(p, b.commandHigh);
        WriteLe32(p, b.commandLow);
    }
}

HighlightRecord HighlightRecord::Load(const uint8_t in[kSize]) {
    HighlightRecord r;
    const uint8_t* p = in;
    r.buttonOffset = *p++;
    r.reserved0 = *p++;
    r.buttonCount = *p++;
    r.selectableCount = *p++;
    r.forcedSelection = *p++;
    r.forcedAction = *p++;
    for (auto& set : r.colours)
        for (auto* state : {&set.selection, &set.action})
            for (auto& pair : state->pairs) pair[0] = *p++, pair[1] = *p++;
    r.reserved1 = ReadLe16(p);
    for (auto& b : r.buttons) {
        b.colourSet = *p++;
        b.autoAction = *p++;
        for (uint16_t* v : {&b.startX, &b.startY, &b.endX, &b.endY, &b.up, &b.down, &b.left, &b.right, &b.reserved})
            *v = ReadLe16(p);
        b.commandHigh = ReadLe32(p);
        b.commandLow = ReadLe32(p);
    }
    return r;
}

uint8_t HighlightContrast(int percent, int code) {
    static const double kFactor[4] = {0.0, 0.3333333333333333, 0.6666666666666666, 1.0};
    if (code < 0 || code > 3) return 0;
    const double c = static_cast<double>(percent) * 15.0 / 100.0;
    const double x = c * kFactor[code];
    const double whole = std::floor(x);
    const int rounded = static_cast<int>(whole) + (x - whole >= 0.5 ? 1 : 0);
    return static_cast<uint8_t>(rounded);
}

void SetHighlightColours(HighlightRecord& record, int set, const BYTE selection[4], const BYTE action[4]) {
    if (set < 1 || set > 3) return;
    HighlightColourSet& s = record.colours[set - 1];
    for (int code = 0; code < 4; ++code) {
        s.selection.pairs[code][0] = static_cast<uint8_t>(2 * set - 1);
        s.selection.pairs[code][1] = HighlightContrast(selection[3], code);
        s.action.pairs[code][0] = static_cast<uint8_t>(2 * set);
        s.action.pairs[code][1] = HighlightContrast(action[3], code);
    }
}

void SetHighlightArea(HighlightButtonEntry& entry, const RECT& rect, int tvSystem) {
    entry.startX = ClampX(rect.left);
    entry.startY = ClampY(rect.top, tvSystem);
    entry.endX = ClampX(rect.right - 1);
    entry.endY = ClampY(rect.bottom - 1, tvSystem);
}

void FillHighlightButtons(HighlightRecord& record, CDVDButton* const* buttons, int count, int tvSystem,
                          bool emptyIsSelf) {
    if (count > HighlightRecord::kMaxButtons) count = HighlightRecord::kMaxButtons;
    auto number = [&](const CDVDButton* b) -> int {
        for (int i = 0; i < count; ++i)
            if (buttons[i] == b) return i + 1;
        return 0;
    };
    for (int i = 0; i < count; ++i) {
        const CDVDButton* b = buttons[i];
        HighlightButtonEntry& e = record.buttons[i];
        e.colourSet = static_cast<uint8_t>(b->GetColorSet());
        e.autoAction = b->GetAutoAction() ? 1 : 0;
        SetHighlightArea(e, b->GetRect(), tvSystem);
        const int self = emptyIsSelf ? i + 1 : 0;
        uint16_t* slots[4] = {&e.up, &e.down, &e.left, &e.right};
        for (int d = CDVDButton::kUp; d <= CDVDButton::kRight; ++d) {
            const int n = number(b->GetNeighbour(d));
            *slots[d - 1] = static_cast<uint16_t>(n > 0 ? n : self);
        }
    }
}

}  // namespace vtsauthor
