// A second module that works on a chain by address, as effectfilter does.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Runs the chain at `managerAddr` with this module's own copy of the run logic; the stages'
// Process comes through their virtual tables from the module that made them.
__attribute__((visibility("default"))) int PeerRunChain(uintptr_t managerAddr, const uint8_t* source,
                                                        uint8_t* destination, uint32_t width, uint32_t height,
                                                        uint32_t frameNumber);
// What this module sees of the chain: stage count, number of enabled stages, the work-area
// pixel field and the length field.
__attribute__((visibility("default"))) void PeerReadChain(uintptr_t managerAddr, int32_t* stageCount,
                                                          int32_t* enabled, uint32_t* workPixels, uint32_t* length);
// The field offsets this module was compiled with, in header order: the chain's eight fields,
// then the stage header's enabled, stageCode, processorLevel, scratch, scratchSize.
__attribute__((visibility("default"))) void PeerLayout(size_t offsets[13]);
}
