// Walking an MPEG program stream: start codes, pack and system headers, PES headers.
#pragma once

#include <cstdint>

#include "vtsauthor/media/media_file.h"

namespace vts {

constexpr double kNoTimeStamp = -1.0;

class CProgramStreamWalker {
public:
    explicit CProgramStreamWalker(CMediaReader& reader) : m_reader(reader) {}

    // Reads the next start code and returns its code byte, or -1 at the end of the file.
    // Bytes that are not a start code are passed over until 0x000001 is found again.
    int NextStartCode();
    // Parses a pack header (after its start code); false on an unknown layout or a short
    // read. `scr` receives the 33-bit system clock reference base.
    bool ParsePackHeader(uint64_t& scr);
    // Skips a system header (after its start code) by its length.
    bool SkipSystemHeader();
    // Parses a PES header after its start code. Returns the payload length that follows,
    // or -1 when the header is malformed or cut short. With `wantPts` a PTS present in an
    // MPEG-2 header is returned in 27 MHz units (PTS x 300), else kNoTimeStamp.
    int64_t ParsePesHeader(bool wantPts, double* pts);
    // Skips a packet by its PES length (after its start code).
    bool SkipPacket();

    CMediaReader& Reader() { return m_reader; }

private:
    bool ReadExact(uint8_t* buffer, size_t size) { return m_reader.Read(buffer, size) == size; }

    CMediaReader& m_reader;
};

}  // namespace vts
