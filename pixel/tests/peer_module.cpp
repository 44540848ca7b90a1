/*
 * Receives a chain's address as an integer, turns it back into a pointer and runs or reads that
 * same object, so the tests can check that two modules agree on its layout.
 */
#include "pixel/tests/peer_module.h"

#include "pixel/layout.h"
#include "pixel/pixelfilter.h"

extern "C" int PeerRunChain(uintptr_t managerAddr, const uint8_t* source, uint8_t* destination, uint32_t width,
                            uint32_t height, uint32_t frameNumber) {
    auto* chain = reinterpret_cast<CFilterManager*>(managerAddr);
    // Address 0 gives 1, the same answer Run gives for bad input.
    return chain ? chain->Run(source, destination, width, height, frameNumber) : 1;
}

extern "C" void PeerReadChain(uintptr_t managerAddr, int32_t* stageCount, int32_t* enabled, uint32_t* workPixels,
                              uint32_t* length) {
    auto* chain = reinterpret_cast<CFilterManager*>(managerAddr);
    *stageCount = chain->stageCount;
    *enabled = chain->CountEnabled();
    *workPixels = chain->workPixels;
    *length = chain->length;
}

extern "C" void PeerLayout(size_t offsets[13]) { pixel::ChainLayout(offsets); }
