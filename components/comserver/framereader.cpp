// The Plyx frame reader; see framereader.h.
#include "components/comserver/framereader.h"

#include <cmath>

#include "pixel/stretch.h"
#include "platform/kernel/sync.h"

namespace {

// One lock for every frame reader of every process of the user's session. A mutex, so that
// taking it is one atomic step.
const char kLockName[] = "Create Array";
// Waits are bounded: the lock for this long, the index for this many 100 ms polls. Waits
// without limit would hang the media detector for good behind a reader of another process
// that stalled in a codec holding the lock, or behind an index that never passes the frame.
constexpr DWORD kLockTimeoutMs = 60000;
// 1200 polls of 100 ms make two minutes at most.
constexpr int kIndexPolls = 1200;
constexpr size_t kListGrowth = 1024;

}  // namespace

PlyxFrameReader::PlyxFrameReader() = default;

// The thread is joined first because it uses the list and the mutex. It looks at m_stop between
// key frames, so the join can last as long as one search or one wait for the lock.
PlyxFrameReader::~PlyxFrameReader() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    Close();
    if (m_lock) CloseHandle(m_lock);
}

// Leaves either a stream that delivers RGB24 or nothing open: a failure after the container was
// opened goes through CloseContext. The parameters point into m_fileName and m_folder, so those
// strings must stay unchanged while a context is in use.
bool PlyxFrameReader::OpenContext(PlyxContainerParams* params, PlyxStream** stream) {
    *params = PlyxContainerParams();
    params->size = 32;
    params->filePath = m_fileName.c_str();
    params->codecFolder = m_folder.c_str();
    *stream = nullptr;
    if (PlyxOpenContainer(params) != kPlyxOk) return false;
    PlyxStreamInfo info;
    if (PlyxCreateStream(params, stream) != kPlyxOk || PlyxGetStreamInfo(params, &info, *stream) != kPlyxOk ||
        !(info.formats & kPlyxFormatRgb24) || PlyxSetOutputFormat(params, kPlyxFormatRgb24, *stream) != kPlyxOk) {
        CloseContext(params, stream);
        return false;
    }
    return true;
}

// Releases the stream before the container it belongs to, and copes with a context that has a
// container but no stream yet.
void PlyxFrameReader::CloseContext(PlyxContainerParams* params, PlyxStream** stream) {
    if (*stream) {
        PlyxResetDecoder(params, *stream);
        PlyxDestroyStream(params, *stream);
        *stream = nullptr;
    }
    if (params->container) PlyxCloseContainer(params);
}

// False means no mutex exists or the wait ran out, and the caller must then not touch the
// key-frame list. A mutex belongs to a thread, so Unlock has to be called on the thread that
// locked.
bool PlyxFrameReader::Lock() { return m_lock && WaitForSingleObject(m_lock, kLockTimeoutMs) == WAIT_OBJECT_0; }

void PlyxFrameReader::Unlock() { ReleaseMutex(m_lock); }

int PlyxFrameReader::Open(const char* fileName, const char* folder) {
    m_lastDecoded = 0;
    m_decoded = false;
    // The thread stays joinable until the destructor joins it, even after indexing is done, so an
    // object that was opened successfully cannot be opened again.
    if (!fileName || !folder || m_thread.joinable()) return 1;
    m_fileName = fileName;
    m_folder = folder;
    SelectBlitRoutines();
    if (!OpenContext(&m_decodeParams, &m_decodeStream)) return 1;
    if (!m_lock) m_lock = CreateMutexA(nullptr, FALSE, kLockName);
    if (!m_lock || !OpenContext(&m_indexParams, &m_indexStream)) {
        Close();
        return 1;
    }
    m_stop = false;
    m_indexedUpTo = 0;
    try {
        m_thread = std::thread([this] { IndexThread(); });
    } catch (...) {
        Close();
        return 1;
    }
    m_videoLength = PlyxGetVideoLength(&m_decodeParams);
    return 0;
}

// Asks for the first key frame from position on, stores it and continues one frame later. With key
// frames 0 and 250 the positions are 0, 1 and 251; a failed search or a repeat of the last entry
// ends the list. The lock is taken anew for each entry, so that ReadFrame gets its turn.
void PlyxFrameReader::IndexThread() {
    PlyxContainerParams params;
    PlyxStream* stream = nullptr;
    if (OpenContext(&params, &stream)) {
        uint32_t position = 0;
        while (!m_stop) {
            if (!Lock()) break;
            uint32_t key = 0, time = 0;
            bool more = PlyxFindKeyFrameFrom(&params, 1, position, &key, &time, stream) == kPlyxOk &&
                        (m_keyFrames.empty() || key != m_keyFrames.back());
            // Room is reserved before the append, in steps of 1,024, so push_back itself need not
            // allocate. If memory runs out, indexing ends with the entries found so far.
            if (more && m_keyFrames.size() == m_capacity) {
                try {
                    m_keyFrames.reserve(m_capacity + kListGrowth);
                    m_capacity += kListGrowth;
                } catch (...) {
                    more = false;
                }
            }
            if (more) {
                m_keyFrames.push_back(key);
                // Published after the entry is in the list, so a reader that sees the new value
                // also finds the key frame.
                m_indexedUpTo = static_cast<int32_t>(key);
            }
            Unlock();
            // After the largest frame number, key + 1 would wrap to 0 and start the scan over.
            if (!more || key == UINT32_MAX) break;
            position = key + 1;
        }
    }
    // Set on every way out, also when the file could not be opened, so that waiting readers go on.
    // Cast to unsigned in KeyFrameFor, -1 is 4294967295 and lies past any frame.
    m_indexedUpTo = -1;
    CloseContext(&params, &stream);
}

// Binary search. For {0, 250, 500} and frame 300, entry 250 moves lo to 1 and entry 500 moves hi
// to 2, which gives 250. A frame before the first entry gets the first entry.
uint32_t PlyxFrameReader::KeyFrameInList(const uint32_t* list, size_t count, uint32_t frame) {
    if (count == 0) return 0;
    if (count == 1) return list[0];
    size_t lo = 0, hi = count;  // the answer is the last entry below hi that is not after frame
    while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        if (list[mid] <= frame) lo = mid;
        else hi = mid;
    }
    return list[lo];
}

uint32_t PlyxFrameReader::KeyFrameFor(uint32_t frame) {
    for (int i = 0; i < kIndexPolls; ++i) {
        uint32_t upTo = static_cast<uint32_t>(m_indexedUpTo.load());
        // Frame 300 has to wait while the index stands at 250, because a key frame at 280 might
        // follow; once 500 is listed, the answer is final. After the last poll the list is used as
        // it stands.
        if (upTo != 0 && frame <= upTo) break;
        Sleep(100);
    }
    if (!Lock()) return 0;
    uint32_t key = KeyFrameInList(m_keyFrames.data(), m_keyFrames.size(), frame);
    Unlock();
    return key;
}

std::vector<uint32_t> PlyxFrameReader::KeyFrames() {
    if (!Lock()) return {};
    std::vector<uint32_t> copy = m_keyFrames;
    Unlock();
    return copy;
}

int PlyxFrameReader::ReadFrame(double seconds, void* destination, size_t destinationSize) {
    // The negated comparison also rejects NaN. The upper bound keeps the milliseconds within 32
    // bits: 4294967.0 * 1000 is just below 4294967295.
    if (!m_decodeStream || !m_indexStream || !destination || !(seconds >= 0) || seconds > 4294967.0) return 1;
    uint32_t ms = static_cast<uint32_t>(seconds * 1000.0);
    uint32_t frame = 0;
    if (PlyxFrameAtTime(&m_indexParams, m_indexStream, &ms, &frame) != kPlyxOk) return 1;
    // Called before taking the lock here: waiting while holding it would stop the index thread
    // from adding the entry waited for.
    uint32_t key = KeyFrameFor(frame);
    if (!Lock()) return 1;
    int result = 1;
    do {
        // Decoding goes forward only. With key 250 and frame 260 decoded last, frame 270 continues
        // from there, while 255, or 260 again, starts over from the key frame.
        if (!m_decoded || key != m_currentKey || frame <= m_lastDecoded) {
            PlyxResetDecoder(&m_decodeParams, m_decodeStream);
            m_currentKey = key;
            if (PlyxSeekKeyFrame(&m_decodeParams, key, m_decodeStream) != kPlyxOk) break;
        }
        const uint8_t* data = nullptr;
        uint32_t length = 0, time = 0;
        int end = 0;
        if (PlyxDecodeFrame(&m_decodeParams, frame, &data, &length, &time, &end, m_decodeStream) != kPlyxOk) break;
        // No picture, or one larger than the caller's buffer: nothing is copied.
        if (!data || length == 0 || length > destinationSize) {
            // The decoder has moved on without m_lastDecoded following, so the next call is made
            // to seek afresh.
            m_decoded = false;
            break;
        }
        pixel::CurrentRowCopier()(destination, data, length);
        m_lastDecoded = frame;
        m_decoded = true;
        result = 0;
    } while (false);
    Unlock();
    return result;
}

// Does not stop the index thread, which works on a context of its own; the destructor ends it.
// With the streams gone, ReadFrame returns 1.
int PlyxFrameReader::Close() {
    CloseContext(&m_decodeParams, &m_decodeStream);
    CloseContext(&m_indexParams, &m_indexStream);
    return 0;
}
