/*
 * Reads track data ahead of the writer on a thread of its own, through a ring of equal slots.
 * Start divides the caller's buffer into slots and launches the producer, which fills them track
 * by track; Take copies them out in the same order. The semaphore guards the fill count and the
 * read position. Stop must come before the ring or the track list is released, because the
 * producer uses both.
 */
#include "burnengine/write/readahead.h"

#include <cstring>

#include "burnengine/image/track/tracklist.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace {

constexpr DWORD kBatchSlots = 6;

}  // namespace

CReadAheadCache::CReadAheadCache() {
    // Unnamed: the lock is this cache's own. A named one would be one object for every engine
    // on the machine, and a process that died holding it would stall every later write.
    lock_ = CreateSemaphoreA(nullptr, 1, 1, nullptr);
}

CReadAheadCache::~CReadAheadCache() {
    Stop();
    if (thread_) CloseHandle(thread_);
    if (lock_) CloseHandle(lock_);
}

// False means the wait timed out; a true result must be paired with Unlock.
bool CReadAheadCache::Lock(DWORD milliseconds) { return WaitForSingleObject(lock_, milliseconds) == WAIT_OBJECT_0; }

void CReadAheadCache::Unlock() { ReleaseSemaphore(lock_, 1, nullptr); }

int CReadAheadCache::Start(CTrackList* list, BYTE* ring, DWORD ringSize, const TrackWriteSize* sizes, int firstTrack,
                           int lastTrack) {
    if (started_) return 0;
    if (thread_) {
        // The previous producer has ended (Stop or its own end): release its handle.
        WaitForSingleObject(thread_, 1000);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    list_ = list;
    ring_ = ring;
    ringSize_ = ringSize;
    sizes_ = sizes;
    const int count = list ? list->GetTrackCount() : 0;
    firstTrack_ = firstTrack < 1 ? 1 : firstTrack;
    lastTrack_ = (lastTrack < 1 || lastTrack > count) ? count : lastTrack;
    // The largest write size among the tracks sets the slot size. With 32,768 and 37,632 bytes it
    // is 37,632, and a 1,048,576-byte ring then has 27 slots.
    slotSize_ = 0;
    for (int n = 1; n <= count && n <= kWriteSizeEntries; ++n)
        if (sizes[n - 1].bytes > slotSize_) slotSize_ = sizes[n - 1].bytes;
    slotCount_ = slotSize_ ? ringSize / slotSize_ : 0;
    readIndex_ = writeIndex_ = filled_ = 0;
    stopRequest_ = 0;
    error_ = 0;
    // Set before the thread exists, or an early Take could find an empty ring with no producer and
    // report a read error.
    running_ = 1;
    thread_ = CreateThread(nullptr, 0, &CReadAheadCache::ProducerEntry, this, 0, nullptr);
    if (!thread_) {
        running_ = 0;
        return 1003;
    }
    started_ = 1;
    return 0;
}

// Copies a whole slot, so the destination needs slotSize_ bytes even for a track with smaller
// writes.
int CReadAheadCache::Take(BYTE* destination) {
    while (error_ == 0) {
        if (!Lock(1000)) continue;
        if (filled_ > 0) {
            std::memcpy(destination, ring_ + static_cast<size_t>(readIndex_) * slotSize_, slotSize_);
            if (++readIndex_ == slotCount_) readIndex_ = 0;
            --filled_;
            Unlock();
            return 0;
        }
        // Read under the lock: after Unlock the producer could add its last slots and end, and
        // they would be lost.
        const bool producing = running_.load() != 0;
        Unlock();
        // A producer that has ended delivers nothing more: asking again would wait for ever.
        if (!producing && error_ == 0) return TRACKERR_READ;
        Sleep(10);
    }
    return error_;
}

void CReadAheadCache::Stop() {
    started_ = 0;
    stopRequest_ = 1;
    while (running_.load()) Sleep(10);
}

DWORD WINAPI CReadAheadCache::ProducerEntry(LPVOID self) {
    static_cast<CReadAheadCache*>(self)->Producer();
    return 0;
}

void CReadAheadCache::Producer() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    for (int n = firstTrack_; n <= lastTrack_; ++n) {
        if (!ProduceTrack(n)) return;
    }
    stopRequest_ = 0;
    running_ = 0;
}

// True lets the producer go on to the next track; false means that running_ is already cleared.
bool CReadAheadCache::ProduceTrack(int number) {
    CTrack* track = list_->GetTrack(number);
    if (!track || !track->IsCached()) return true;
    const DWORD perWrite = sizes_[number - 1].blocks;
    const DWORD bytesPerWrite = sizes_[number - 1].bytes;
    DWORD remaining = track->GetBlockCount();
    auto end = [&]() {
        track->Close();
        stopRequest_ = 0;
        running_ = 0;
        return false;
    };
    const int opened = track->Open();
    if (opened != 0) {
        error_ = opened;
        stopRequest_ = 0;
        running_ = 0;
        return false;
    }
    if (perWrite == 0 || slotCount_ == 0) {
        if (remaining) error_ = TRACKERR_READ;
        return end();
    }
    while (remaining > 0) {
        if (stopRequest_) return end();
        if (!Lock(100)) continue;
        // The copies stay usable after Unlock, as Take can only free more slots meanwhile.
        const DWORD filled = filled_, readIndex = readIndex_;
        Unlock();
        const DWORD free = slotCount_ - filled;
        if (free == 0) {
            Sleep(1);
            continue;
        }
        // A batch must be contiguous: with 20 slots, writeIndex_ 18 and readIndex 10 it gets 2
        // slots, not 6.
        DWORD slots = kBatchSlots;
        if (free < kBatchSlots) {
            slots = readIndex > writeIndex_ ? readIndex - writeIndex_ : slotCount_ - writeIndex_;
        } else if (slotCount_ - writeIndex_ < kBatchSlots && writeIndex_ >= readIndex) {
            slots = slotCount_ - writeIndex_;
        }
        DWORD blocks = slots * perWrite;
        if (remaining < blocks) {
            blocks = remaining;
            slots = (blocks + perWrite - 1) / perWrite;
        }
        BYTE* base = ring_ + static_cast<size_t>(writeIndex_) * slotSize_;
        DWORD got = 0;
        error_ = track->Read(base, blocks, &got);
        // Every block run of the batch starts at a slot boundary.
        if (bytesPerWrite != slotSize_) {
            // Moves the last run first, so that no run is overwritten before it has moved.
            for (DWORD k = slots - 1; k >= 1; --k)
                std::memmove(base + static_cast<size_t>(k) * slotSize_, base + static_cast<size_t>(k) * bytesPerWrite,
                             bytesPerWrite);
        }
        // The batch is counted in filled_ after its data is in place; an error or stop drops it.
        for (;;) {
            if (error_ != 0 || stopRequest_) return end();
            if (Lock(100)) break;
        }
        remaining -= blocks;
        writeIndex_ += slots;
        if (writeIndex_ >= slotCount_) writeIndex_ = 0;
        filled_ += slots;
        Unlock();
    }
    track->Close();
    return true;
}
