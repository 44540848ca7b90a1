// DV frames as the capture's preview grabber reads them: the recording date and time packs
// looked for in the subcode and video auxiliary data of a 525- or 625-line frame (the
// input, padded or cut to the frame size the first byte picks).
#include <ctime>
#include <vector>

#include "app/capture/dv_grabber.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const long frameBytes = (data[0] & 1) ? 144000 : 120000;
    // Frames of the declared size, and the bytes as they came (a short or long buffer).
    std::vector<BYTE> frame(data + 1, data + size);
    std::tm when{};
    DecodeDvRecordingDate(frame.data(), static_cast<long>(frame.size()), &when);
    frame.resize(static_cast<size_t>(frameBytes), 0xFF);
    DecodeDvRecordingDate(frame.data(), frameBytes, &when);
    return 0;
}
