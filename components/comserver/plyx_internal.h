// The container reader's records, shared by its source files and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/comserver/plyx.h"
#include "components/comserver/ucfhost.h"
#include "platform/base/types.h"

// One entry of the key-frame index, 20 bytes in the file.
struct PlyxIndexEntry {
    uint8_t stream;
    uint32_t frame;
    uint32_t time;
    uint8_t flags;
    uint64_t position;
};
constexpr size_t kPlyxIndexEntrySize = 20;
constexpr size_t kPlyxTimeEntrySize = 12;
// The plug-in is told it may read this many bytes of a compressed frame (it is not given the
// frame's length), so a frame handed to it is followed by zeros up to this size.
constexpr uint32_t kPlyxPlugInReadLimit = 0x00100000;
// The largest picture a stream takes (width times height), the pictures' own pixel limit: a
// picture the plug-in declares larger is refused as a buffer that cannot be had.
constexpr uint64_t kPlyxMaxPixels = 256ull * 1024 * 1024;

// Stream kinds a container records.
enum PlyxKind { kKindVideo, kKindAudio, kKindIndex, kKindEnd, kKindTimeTable, kKind230, kKindCount };

struct PlyxContainer {
    uint32_t duration = 0;
    uint8_t descriptorCount = 0;
    bool present[kKindCount] = {};
    uint8_t streamIndex[kKindCount] = {};
    // Descriptor data as kept.
    uint8_t indexData[30] = {};
    uint8_t audioParams[8] = {};
    std::vector<uint8_t> audioExtra;
    uint8_t videoDescriptor[9] = {};
    uint8_t videoParams[16] = {};
    uint8_t codecHeader[256] = {};
    uint32_t codecHeaderSize = 0;
    uint8_t endData[8] = {};
    uint8_t type6Data[32] = {};
    uint8_t timeTableData[24] = {};
    uint8_t kind230Data[92] = {};
    uint8_t kind230Packet[92] = {};
    // Values taken from the descriptors and the end record.
    uint32_t videoCodecId = 0;
    uint64_t videoLength = 0;
    uint64_t videoFourth = 0;
    uint64_t audioLength = 0;
    uint64_t audioSecond = 0;
    uint64_t firstIndexPosition = 0;
    std::vector<PlyxIndexEntry> index;
    std::vector<uint8_t> timeTable;  // entries of 12 bytes
    uint64_t dataStart = 0;
    uint64_t firstVideoPosition = 0;
    uint32_t firstVideoTime = 0;
    uint64_t firstAudioPosition = 0;
    uint32_t firstAudioTime = 0;
    bool sawFirstVideo = false;
    bool sawFirstAudio = false;
};

struct PlyxStream {
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t position = 0;  // the stream's file position
    PlyxContainer* container = nullptr;
    UcfCodecModule codec;
    void* codecHandle = nullptr;
    uint32_t width = 0, height = 0, thirdValue = 0;
    // The buffers are allocated when a frame needs them, not when the stream is created, so
    // that the picture a file declares costs nothing until its frames are decoded.
    uint64_t frameCapacity = 0;       // the largest frame taken: width * height * 3 / 2
    std::vector<uint8_t> compressed;  // the last frame read, at least kPlyxPlugInReadLimit when decoded
    size_t compressedUsed = 0;        // the length of the last frame read into it
    std::vector<uint8_t> planar;      // width * height * 3 / 2, for the packed formats
    std::vector<uint8_t> output;
    uint32_t format = 0;
    uint8_t videoIndex = 0;
    uint32_t baseTime = 0;
    uint64_t firstVideoPosition = 0;
    bool hasDecodePosition = false;
    uint32_t decodePosition = 0;
    bool totalKnown = false;
    uint32_t total = 0;
    bool mmx = false;
};
