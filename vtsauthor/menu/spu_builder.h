// Sub-picture units for menu highlights: an 8-bit palettised BMP mask becomes one run-length
// coded 2-bit picture with a display control sequence table, written to a file of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/types.h"

// The run-length coded pixel data of one unit: top field, then bottom field.
class CPXD {
public:
    virtual ~CPXD() = default;
    // Codes `rows` rows of `width` 2-bit codes; row 0 goes to the top field, row 1 to the bottom.
    void Encode(const uint8_t* codes, int width, int rows);

    std::vector<uint8_t> top;
    std::vector<uint8_t> bottom;
    std::vector<uint8_t> data;  // top followed by bottom
    int size = 0;
    int topSize = 0;
    int width = 0;
};

// One display control command: its code byte and a big-endian payload.
class C_sp_dccmd {
public:
    C_sp_dccmd() = default;
    virtual ~C_sp_dccmd() = default;
    virtual int Kind() const { return 0; }
    // Stores the payload; returns its length in bytes.
    virtual int SetPayload(uint64_t value) {
        (void)value;
        return 0;
    }
    // Appends the code byte and the payload; returns the bytes written.
    virtual int Write(std::vector<uint8_t>& out) const;

protected:
    C_sp_dccmd(uint8_t code, int payloadBytes) : m_code(code), m_payloadBytes(payloadBytes) {}
    uint8_t m_code = 0xFF;
    int m_payloadBytes = 0;
    uint64_t m_payload = 0;
};

template <uint8_t Code, int Bytes, int KindNumber>
class C_sp_dccmd_of : public C_sp_dccmd {
public:
    C_sp_dccmd_of() : C_sp_dccmd(Code, Bytes) {}
    int Kind() const override { return KindNumber; }
    int SetPayload(uint64_t value) override {
        m_payload = value;
        return Bytes;
    }
};

using C_fsta_dsp = C_sp_dccmd_of<0x00, 0, 1>;
using C_set_color = C_sp_dccmd_of<0x03, 2, 4>;  // colour index of pixel codes 3, 2, 1, 0
using C_set_contr = C_sp_dccmd_of<0x04, 2, 5>;  // contrast of pixel codes 3, 2, 1, 0
using C_set_darea = C_sp_dccmd_of<0x05, 6, 6>;  // start x, end x, start y, end y: 12 bits each
using C_set_dspxa = C_sp_dccmd_of<0x06, 4, 7>;  // offsets of the top and bottom field data
using C_cmd_end = C_sp_dccmd_of<0xFF, 0, 9>;

// One display control sequence.
class C_sp_dcsq {
public:
    virtual ~C_sp_dcsq() = default;
    void Write(std::vector<uint8_t>& out) const;

    uint16_t startTime = 0;  // 1024/90000-second units
    uint16_t next = 0;       // offset of the next sequence from the start of the unit
    std::vector<std::unique_ptr<C_sp_dccmd>> commands;
};

class C_sp_dcsqt {
public:
    virtual ~C_sp_dcsqt() = default;
    void Write(std::vector<uint8_t>& out) const;

    std::vector<std::unique_ptr<C_sp_dcsq>> sequences;
};

class C_spu {
public:
    virtual ~C_spu() = default;

    uint16_t size = 0;
    uint16_t tableOffset = 0;
    C_sp_dcsqt table;
};

class CSPUBuilder {
public:
    virtual ~CSPUBuilder() = default;
    // Builds the unit from the mask (null: a blank mask) for TV system 0 (NTSC) or 1 (PAL)
    // and writes it to `output`. 1 on success, 0 on failure.
    int Build(LPCWSTR mask, LPCWSTR output, int tvSystem);
    // The unit of the last successful build.
    const std::vector<uint8_t>& Unit() const { return m_buffer; }

private:
    CPXD m_pxd;
    C_spu m_spu;
    std::vector<uint8_t> m_buffer;
};

// Reads an 8-bit palettised BMP mask into 2-bit codes, top row first, one byte per pixel.
// 0 when the file cannot be read, is no BMP, is not 8 bits per pixel, is compressed or
// stored top-down, or has padded rows.
int ReadMaskCodes(LPCWSTR path, std::vector<uint8_t>& codes, int* width, int* height);
