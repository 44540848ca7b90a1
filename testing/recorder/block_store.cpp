/*
 * Keeps sectors in an ordered map keyed by address, storing main data only when some byte is
 * nonzero. An all-zero sector keeps just its kind, from which Main rebuilds the zeros at full
 * length.
 */
#include "testing/recorder/block_store.h"

#include <algorithm>

namespace emurec {

size_t MainSize(SectorKind kind) {
    switch (kind) {
        case SectorKind::Data2048: return 2048;
        case SectorKind::Mode2: return 2336;
        case SectorKind::Audio: return 2352;
        case SectorKind::RawData: return 2352;
        case SectorKind::SubOnly: return 0;
    }
    return 0;
}

std::vector<uint8_t> Block::Main() const {
    if (!main.empty()) return main;
    return std::vector<uint8_t>(MainSize(kind), 0);
}

void BlockStore::Put(int64_t lba, SectorKind kind, const uint8_t* main, size_t mainSize,
                     const uint8_t* sub, size_t subSize) {
    // While discarding, earlier blocks stay as they were.
    if (discard_) return;
    Block& b = blocks_[lba];
    b.kind = kind;
    const size_t want = MainSize(kind);
    // Only the first `want` bytes count, so SubOnly, with none, passes as zero.
    const bool zero = !main || std::all_of(main, main + std::min(mainSize, want),
                                           [](uint8_t v) { return v == 0; });
    if (zero) {
        b.main.clear();
        b.main.shrink_to_fit();
    } else {
        // Short input is zero-padded: 2048 bytes put as Mode2 leave 288 zeros at the end.
        b.main.assign(want, 0);
        std::copy(main, main + std::min(mainSize, want), b.main.begin());
    }
    if (sub && subSize)
        b.sub.assign(sub, sub + subSize);
    else
        b.sub.clear();
}

const Block* BlockStore::Get(int64_t lba) const {
    auto it = blocks_.find(lba);
    return it == blocks_.end() ? nullptr : &it->second;
}

void BlockStore::EraseFrom(int64_t first) { blocks_.erase(blocks_.lower_bound(first), blocks_.end()); }

void BlockStore::EraseRange(int64_t first, int64_t end) {
    // A reversed range would hand erase its iterators out of order, which is undefined.
    if (end <= first) return;
    blocks_.erase(blocks_.lower_bound(first), blocks_.lower_bound(end));
}

// All-zero sectors add only their sub bytes.
size_t BlockStore::PayloadBytes() const {
    size_t n = 0;
    for (const auto& [lba, b] : blocks_) n += b.main.size() + b.sub.size();
    return n;
}

}  // namespace emurec
