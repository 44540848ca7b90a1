#include "vtsauthor/menu/spu_builder.h"

#include <algorithm>

#include "platform/base/byteorder.h"
#include "vtsauthor/media/media_file.h"

#ifdef VTSAUTHOR_HAVE_MESSAGE_BOX
#include "platform/gui/mfc/winctrl.h"
#endif

namespace {

constexpr int kAreaWidth = 720;
constexpr int kMaxUnitSize = 53220;

// Bits written most significant first into a byte stream.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_bit == 0) m_out.push_back(0);
            if ((value >> i) & 1) m_out.back() |= static_cast<uint8_t>(0x80 >> m_bit);
            m_bit = (m_bit + 1) & 7;
        }
    }
    // Pads to a whole byte; the coded rows always end on a nibble.
    void Align() {
        if (m_bit) Put(0, 8 - m_bit);
    }

private:
    std::vector<uint8_t>& m_out;
    int m_bit = 0;
};

void PutRun(BitWriter& w, int length, int code) {
    if (length < 4) w.Put(static_cast<uint32_t>(length << 2 | code), 4);
    else if (length < 16) w.Put(static_cast<uint32_t>(length << 2 | code), 8);
    else if (length < 64) w.Put(static_cast<uint32_t>(length << 2 | code), 12);
    else w.Put(static_cast<uint32_t>(length << 2 | code), 16);
}

void EncodeRow(std::vector<uint8_t>& out, const uint8_t* row, int width) {
    BitWriter w(out);
    int x = 0;
    while (x < width) {
        const int code = row[x];
        int end = x;
        while (end < width && row[end] == code) ++end;
        if (end == width) break;  // the last run fills the rest of the row
        int length = end - x;
        for (; length > 255; length -= 255) PutRun(w, 255, code);
        PutRun(w, length, code);
        x = end;
    }
    w.Put(static_cast<uint32_t>(x < width ? row[x] : 0), 16);
    w.Align();
}

void PutBe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void ShowFileOpenError() {
#ifdef VTSAUTHOR_HAVE_MESSAGE_BOX
    MessageBoxW(nullptr, L"File Open Error", nullptr, MB_OK);
#endif
}

}  // namespace

void CPXD::Encode(const uint8_t* codes, int lineWidth, int rows) {
    top.clear();
    bottom.clear();
    width = lineWidth;
    for (int r = 0; r < rows; ++r) EncodeRow(r % 2 == 0 ? top : bottom, codes + static_cast<size_t>(r) * lineWidth, lineWidth);
    data = top;
    data.insert(data.end(), bottom.begin(), bottom.end());
    size = static_cast<int>(data.size());
    topSize = static_cast<int>(top.size());
}

int C_sp_dccmd::Write(std::vector<uint8_t>& out) const {
    out.push_back(m_code);
    PutBe(out, m_payload, m_payloadBytes);
    return 1 + m_payloadBytes;
}

void C_sp_dcsq::Write(std::vector<uint8_t>& out) const {
    PutBe(out, startTime, 2);
    PutBe(out, next, 2);
    for (const auto& c : commands) c->Write(out);
}

void C_sp_dcsqt::Write(std::vector<uint8_t>& out) const {
    for (const auto& s : sequences) s->Write(out);
}

int ReadMaskCodes(LPCWSTR path, std::vector<uint8_t>& codes, int* width, int* height) {
    vts::CMediaReader file;
    if (!path || !file.Open(path)) return 0;
    uint8_t head[14 + 40];
    if (file.Read(head, sizeof head) != sizeof head || head[0] != 'B' || head[1] != 'M') return 0;
    const uint8_t* info = head + 14;
    const uint32_t pixelOffset = plat::GetLe32(head + 10);
    const uint32_t infoSize = plat::GetLe32(info);
    const int32_t w = static_cast<int32_t>(plat::GetLe32(info + 4));
    const int32_t h = static_cast<int32_t>(plat::GetLe32(info + 8));
    const uint16_t bits = plat::GetLe16(info + 14);
    const uint32_t compression = plat::GetLe32(info + 16);
    uint32_t colours = plat::GetLe32(info + 32);
    if (bits != 8 || compression != 0 || infoSize < 40 || w <= 0 || h <= 0 || w % 4 != 0 || w > 4096 || h > 4096)
        return 0;
    if (colours == 0 || colours > 256) colours = 256;
    // The palette follows the picture header; the pixels start where the file header says.
    // Counted in 64 bits, and the file must hold all of it before anything is allocated.
    if (pixelOffset < 14ull + infoSize + 4ull * colours) return 0;
    const uint64_t fileBytes = static_cast<uint64_t>(pixelOffset) + static_cast<uint64_t>(w) * h;
    if (file.Size() < 0 || static_cast<uint64_t>(file.Size()) < fileBytes) return 0;
    std::vector<uint8_t> rest(pixelOffset - sizeof head + static_cast<size_t>(w) * h);
    if (file.Read(rest.data(), rest.size()) != rest.size()) return 0;
    const uint8_t* palette = rest.data() + (14 + infoSize - sizeof head);
    uint8_t map[256] = {};
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* e = palette + 4 * i;  // blue, green, red, reserved
        const int grey = (e[0] + e[1] + e[2]) / 3;
        map[i] = static_cast<uint8_t>(grey <= 63 ? 0 : grey <= 127 ? 1 : grey <= 191 ? 2 : 3);
    }
    const uint8_t* pixels = rest.data() + (pixelOffset - sizeof head);
    codes.resize(static_cast<size_t>(w) * h);
    // The file stores the bottom row first.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) codes[static_cast<size_t>(y) * w + x] = map[pixels[static_cast<size_t>(h - 1 - y) * w + x]];
    *width = w;
    *height = h;
    return 1;
}

int CSPUBuilder::Build(LPCWSTR mask, LPCWSTR output, int tvSystem) {
    m_buffer.clear();
    if (tvSystem != 0 && tvSystem != 1) return 0;
    const int lastRow = tvSystem == 0 ? 479 : 574;
    std::vector<uint8_t> codes;
    int width = kAreaWidth, height = tvSystem == 0 ? 480 : 576;
    if (mask) {
        if (!ReadMaskCodes(mask, codes, &width, &height)) return 0;
        if (width < kAreaWidth || height < lastRow + 1) return 0;
    } else {
        codes.assign(static_cast<size_t>(width) * height, 0);
    }

    // The displayed area: 720 pixels of rows 2 to the last row.
    const int rows = lastRow - 1;
    std::vector<uint8_t> area(static_cast<size_t>(kAreaWidth) * rows);
    for (int r = 0; r < rows; ++r)
        std::copy_n(codes.begin() + static_cast<size_t>(r + 2) * width, kAreaWidth, area.begin() + static_cast<size_t>(r) * kAreaWidth);
    m_pxd.Encode(area.data(), kAreaWidth, rows);

    const int tableOffset = 4 + m_pxd.size;
    auto sequence = std::make_unique<C_sp_dcsq>();
    sequence->startTime = 0;
    sequence->next = static_cast<uint16_t>(tableOffset);
    auto add = [&](std::unique_ptr<C_sp_dccmd> command, uint64_t payload) {
        command->SetPayload(payload);
        sequence->commands.push_back(std::move(command));
    };
    add(std::make_unique<C_fsta_dsp>(), 0);
    add(std::make_unique<C_set_color>(), 0x0000);
    add(std::make_unique<C_set_contr>(), 0x0000);
    add(std::make_unique<C_set_darea>(), uint64_t(0) << 36 | uint64_t(kAreaWidth - 1) << 24 | uint64_t(2) << 12 | uint64_t(lastRow));
    add(std::make_unique<C_set_dspxa>(), uint64_t(4) << 16 | uint64_t(4 + m_pxd.topSize));
    add(std::make_unique<C_cmd_end>(), 0);
    m_spu.table.sequences.clear();
    m_spu.table.sequences.push_back(std::move(sequence));

    std::vector<uint8_t> table;
    m_spu.table.Write(table);
    int total = tableOffset + static_cast<int>(table.size());
    const bool pad = total % 2 != 0;
    if (pad) ++total;
    // A player's sub-picture decoder takes units of at most 53,220 bytes; a larger unit (a
    // mask too busy to code) is refused and nothing is written.
    if (total > kMaxUnitSize) return 0;
    m_spu.size = static_cast<uint16_t>(total);
    m_spu.tableOffset = static_cast<uint16_t>(tableOffset);

    std::vector<uint8_t> unit;
    unit.reserve(total);
    PutBe(unit, m_spu.size, 2);
    PutBe(unit, m_spu.tableOffset, 2);
    unit.insert(unit.end(), m_pxd.data.begin(), m_pxd.data.end());
    unit.insert(unit.end(), table.begin(), table.end());
    if (pad) unit.push_back(0xFF);

    vts::CMediaWriter out;
    if (!output || !out.Create(output, 0)) {
        ShowFileOpenError();
        return 0;
    }
    if (!out.Write(unit.data(), unit.size())) {
        out.Close();
        vts::DeleteMediaFile(output);
        return 0;
    }
    out.Close();
    m_buffer = std::move(unit);
    return 1;
}
