// Single frames of a Plyx container file as 24-bit RGB pictures, for the media detector.
//
// The reader keeps two container contexts on the file (one decodes, one turns times into
// frame numbers) and a background thread that lists the file's key frames through a third,
// so that a wanted frame is reached from the key frame before it, or by decoding forward
// when it follows the last frame decoded in the same key-frame group.
//
// Results: 0 success, 1 failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "components/comserver/plyx.h"
#include "platform/base/types.h"

class PlyxFrameReader {
public:
    PlyxFrameReader();
    ~PlyxFrameReader();
    PlyxFrameReader(const PlyxFrameReader&) = delete;
    PlyxFrameReader& operator=(const PlyxFrameReader&) = delete;

    // Opens `fileName` with codec plug-ins from `folder` and starts indexing.
    int Open(const char* fileName, const char* folder);
    // Decodes the frame shown at `seconds` into `destination`, which holds `destinationSize`
    // bytes; fails when the decoded picture is larger or no picture came.
    int ReadFrame(double seconds, void* destination, size_t destinationSize);
    // Closes both contexts. 0.
    int Close();

    // The largest entry of an ascending list that is not after `frame`; 0 for an empty list,
    // the entry for a list of one.
    static uint32_t KeyFrameInList(const uint32_t* list, size_t count, uint32_t frame);
    // The key frame to start from for `frame`, waiting (bounded) until the index has passed it.
    uint32_t KeyFrameFor(uint32_t frame);

    // What the index thread found so far, and its progress (-1 when complete).
    std::vector<uint32_t> KeyFrames();
    int32_t IndexedUpTo() const { return m_indexedUpTo.load(); }
    uint64_t VideoLength() const { return m_videoLength; }

private:
    bool OpenContext(PlyxContainerParams* params, PlyxStream** stream);
    void CloseContext(PlyxContainerParams* params, PlyxStream** stream);
    bool Lock();
    void Unlock();
    void IndexThread();

    PlyxContainerParams m_decodeParams{};
    PlyxStream* m_decodeStream = nullptr;
    PlyxContainerParams m_indexParams{};
    PlyxStream* m_indexStream = nullptr;

    std::vector<uint32_t> m_keyFrames;  // capacity grows by 1,024 entries
    size_t m_capacity = 0;
    std::atomic<int32_t> m_indexedUpTo{0};

    uint32_t m_currentKey = 0;
    uint32_t m_lastDecoded = 0;
    bool m_decoded = false;

    HANDLE m_lock = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_fileName;
    std::string m_folder;
    uint64_t m_videoLength = 0;
};
