// The read-ahead cache: a producer thread reads the data of the tracks that read through the
// cache into a ring of slots ahead of the writer, which takes one slot per block run.
//
// The ring's indexes and its count of filled slots change only while the cache's lock is
// held. The lock is a semaphore of count one that belongs to this cache alone, so two
// writes (in one process or in two) never wait on each other.
#pragma once

#include <atomic>

#include "platform/base/types.h"

class CTrackList;

// Blocks and bytes of one write call of a track (the engine's per-track table; entry n-1
// is track n).
struct TrackWriteSize {
    DWORD blocks;
    DWORD bytes;
};
inline constexpr int kWriteSizeEntries = 200;

class CReadAheadCache {
public:
    CReadAheadCache();
    ~CReadAheadCache();
    CReadAheadCache(const CReadAheadCache&) = delete;
    CReadAheadCache& operator=(const CReadAheadCache&) = delete;

    // Starts the producer over the tracks first..last of the list (does nothing when already
    // started). The slot size is the largest bytes-per-write of those tracks.
    int Start(CTrackList* list, BYTE* ring, DWORD ringSize, const TrackWriteSize* sizes, int firstTrack = 1,
              int lastTrack = 0);
    // Copies one slot into the destination; the producer's error once one is set.
    int Take(BYTE* destination);
    // Asks the producer to end and waits until it has (at once when it does not run).
    void Stop();

    DWORD SlotSize() const { return slotSize_; }
    DWORD SlotCount() const { return slotCount_; }
    bool Running() const { return running_.load(); }

private:
    static DWORD WINAPI ProducerEntry(LPVOID self);
    void Producer();
    // Reads one track into the ring; false when the thread is to end.
    bool ProduceTrack(int number);
    bool Lock(DWORD milliseconds);
    void Unlock();

    CTrackList* list_ = nullptr;
    BYTE* ring_ = nullptr;
    DWORD ringSize_ = 0;
    DWORD slotSize_ = 0;
    DWORD slotCount_ = 0;
    DWORD readIndex_ = 0;
    DWORD writeIndex_ = 0;
    DWORD filled_ = 0;
    std::atomic<int> stopRequest_{0};
    std::atomic<int> error_{0};
    int started_ = 0;
    std::atomic<int> running_{0};
    const TrackWriteSize* sizes_ = nullptr;
    int firstTrack_ = 1;
    int lastTrack_ = 0;
    HANDLE lock_ = nullptr;
    HANDLE thread_ = nullptr;
};
