// The codec plug-in interface: what the container reader hands to a codec plug-in through its
// UCF_* exports and what it expects back. Plug-ins are outside the system; this header is
// the host's side of the contract (the test plug-in compiles it too).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Filled by UCF_GetCodecInfo; lent to the plug-in by the host.
struct UcfCodecInfo {
    uint32_t selector1;   // 0: the host wants 1
    uint32_t codecId;     // 4: compared with the file's video codec identifier
    uint32_t selector2;   // 8: the host wants 1
    uint32_t reserved[2];
    char name[256];       // 20: zero-terminated codec name
};
static_assert(offsetof(UcfCodecInfo, selector1) == 0);
static_assert(offsetof(UcfCodecInfo, codecId) == 4);
static_assert(offsetof(UcfCodecInfo, selector2) == 8);
static_assert(offsetof(UcfCodecInfo, name) == 20);

// UCF_ProcessFrame flags.
enum : uint32_t {
    kUcfFlagSkipFrame = 0x02,  // decoded only to advance the decoder, not the frame wanted
    kUcfFlagPlanar = 0x10,     // write planar 4:2:0 instead of 24-bit RGB
};

typedef int (*UcfGetCodecInfoFn)(UcfCodecInfo* info);
typedef int (*UcfInitCodecFn)(const void* codecHeader, void** codecHandle);
// The format record's first three 32-bit fields: width, height, a third value.
typedef int (*UcfAskFormatFn)(void* codecHandle, uint32_t* formatRecord);
typedef int (*UcfProcessFrameFn)(void* codecHandle, void* output, uint32_t* outputLength, uint32_t flags,
                                 const void* compressed, uint32_t limit, uint32_t reserved);
typedef int (*UcfCloseCodecFn)(void* codecHandle);
// Looked up and kept, never called.
typedef int (*UcfOtherFn)();

}  // extern "C"
