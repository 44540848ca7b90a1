// The recorder's block store: what has been written, block by block, keyed by address.
// Addresses may be negative (the CD lead-in and the pre-gap of track 1). The store is
// sparse: unwritten blocks take no memory, and a written block of zeros keeps only its kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace emurec {

// How a block was written; decides its size and how reads rebuild the other forms.
enum class SectorKind : uint8_t {
    Data2048,   // user data of a Mode 1 (or DVD/BD) block
    Mode2,      // 2336 bytes: a Mode 2 sector after its header (sub-header included)
    Audio,      // 2352 bytes of CD-DA
    RawData,    // a whole 2352-byte data sector (sync and header included)
    SubOnly,    // a lead-in block that carried only sub-channel (CD-Text)
};

size_t MainSize(SectorKind kind);

struct Block {
    SectorKind kind = SectorKind::Data2048;
    std::vector<uint8_t> main;  // MainSize(kind) bytes, or empty for all zeros
    std::vector<uint8_t> sub;   // 96 bytes of raw P-W, 16 bytes of P-Q, or empty
    // The main bytes (zeros when stored empty).
    std::vector<uint8_t> Main() const;
};

class BlockStore {
public:
    void Put(int64_t lba, SectorKind kind, const uint8_t* main, size_t mainSize,
             const uint8_t* sub = nullptr, size_t subSize = 0);
    const Block* Get(int64_t lba) const;
    void EraseFrom(int64_t first);              // removes every block at `first` and above
    void EraseRange(int64_t first, int64_t end);  // [first, end)
    void Clear() { blocks_.clear(); }
    size_t Count() const { return blocks_.size(); }
    bool Empty() const { return blocks_.empty(); }
    int64_t Highest() const { return blocks_.empty() ? -1 : blocks_.rbegin()->first; }
    // Bytes held by block contents (for checks that the store stays sparse).
    size_t PayloadBytes() const;
    const std::map<int64_t, Block>& Blocks() const { return blocks_; }
    // A store that keeps nothing written to it (benchmarks of long writes).
    void SetDiscard(bool on) { discard_ = on; }

private:
    std::map<int64_t, Block> blocks_;
    bool discard_ = false;
};

}  // namespace emurec
