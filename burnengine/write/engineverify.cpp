// The write engine after the real pass: verification by the drive's VERIFY command and by
// reading back, the DVD-RAM surface check, the UDF metadata rewrite and the erase passes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/write/keystate.h"
#include "burnengine/write/shredder.h"
#include "burnengine/write/writeengine.h"
#include "drivers/core/sff_records.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/fileapi.h"
#include "platform/base/wintime.h"
#include "platform/kernel/sync.h"

// Resets the progress counters the verify passes advance and reports through two flags, 0 or 1,
// which kinds of pass are needed. One capable track is enough to set a flag. Either pointer may be
// null, and without a list both flags are 0.
void CWriteEngine::CountVerifyNeeds(int* byCommand, int* byReadBack) {
    status_.phaseFlags = 0;
    status_.currentTrack = 0;
    status_.trackIndex = 0;
    status_.trackBlocksDone = 0;
    status_.sessionBlocksDone = 0;
    dataLeft_ = 0;
    const int count = list_ ? list_->GetTrackCount() : 0;
    status_.listTracks = static_cast<int16_t>(count);
    status_.sessionTracks = static_cast<int16_t>(count);
    int command = 0, readBack = 0;
    for (int n = 1; n <= count; ++n) {
        CTrack* t = Track(n);
        if (!t) continue;
        if (verifyByCommand_ && t->CanVerifyByCommand()) command = 1;
        if (verifyByReadBack_ && t->CanVerifyByReadBack()) readBack = 1;
    }
    if (byCommand) *byCommand = command;
    if (byReadBack) *byReadBack = readBack;
}

void CWriteEngine::SetUpVerification() {
    // Without a need for either pass this returns with the engine state untouched, so the caller's
    // state stands.
    perWrite_ = defaultBlocksPerWrite_;
    CountVerifyNeeds(&planCommand_, &planReadBack_);
    if (!planCommand_ && !planReadBack_) return;
    if ((caps_[0] & 0x80000000u) || reloadBeforeVerify_) proxy_->Call(90);
    // A refused speed leaves its code in status_.lastResult and returns before a verify state is
    // chosen.
    int rc = proxy_->SetSpeedCode(255);
    if (rc != 0) {
        status_.lastResult = rc;
        return;
    }
    proxy_->Call(176);
    // Zero blocks left makes the first verify step look for a track. The search begins at track 1
    // because CountVerifyNeeds has set currentTrack to 0.
    verifyLeft_ = 0;
    track_ = nullptr;
    // When both kinds are planned, the command pass goes first and switches to the read-back pass
    // itself when its tracks run out.
    if (planCommand_) {
        status_.phaseFlags = WPHASE_VERIFY_COMMAND;
        status_.state = WSTATE_VERIFY_COMMAND;
        failureTimerOn_ = 0;
        if (proxy_->Verify(0, 0) != 0) {
            status_.state = WSTATE_FINISH;
            status_.lastResult = WENGINE_ERR_VERIFY;
        }
    } else {
        status_.phaseFlags = WPHASE_VERIFY_READBACK;
        status_.state = WSTATE_VERIFY_READBACK;
    }
}

// Moves to the next track that this kind of verification can handle. The counters go up before the
// test, so a pass must begin with them at 0. On false, currentTrack is one past the list and
// track_ still points to the previous track.
bool CWriteEngine::NextVerifyTrack(bool byCommand) {
    const int count = list_->GetTrackCount();
    for (;;) {
        ++status_.currentTrack;
        ++status_.trackIndex;
        if (status_.currentTrack > count) return false;
        CTrack* t = Track(status_.currentTrack);
        if (t && (byCommand ? t->CanVerifyByCommand() : t->CanVerifyByReadBack())) {
            track_ = t;
            status_.trackActive = 1;
            status_.trackBlocksDone = 0;
            return true;
        }
    }
}

// The start address and length of the current track on the disc.
int CWriteEngine::StartVerifyTrack(bool byCommand) {
    (void)byCommand;
    // The block count serves both as the progress total and as the work left. A track of 0 blocks
    // leaves verifyLeft_ at 0, which the callers test for before they touch the disc.
    status_.trackBlocks = track_->GetBlockCount();
    verifyLeft_ = status_.trackBlocks;
    SffTrackInfo3 info;
    auto readInfo = [&](DWORD number) {
        std::memset(&info, 0, sizeof info);
        info.requestFlags = 15;
        return proxy_->Call(49, static_cast<WORD>(number), &info);
    };
    // Fixed packets take their stored start address and need no track information from the drive.
    if (fixedPackets_) {
        verifyStart_ = fixedPacketStart_;
    } else if (overwritable_ || dvdRam_ || dvdMinusRwClass_ || randomWrite_) {
        // On these media the information of track 1 merely has to be readable. The start address
        // comes from the data track's session start, or is 0 for another kind of track.
        const int rc = readInfo(1);
        if (rc != 0) return rc;
        auto* data = dynamic_cast<CDataTrack*>(track_);
        verifyStart_ = data ? data->GetSessionStart() : 0;
    } else {
        // List numbers are shifted by tracksOnDisc_: with 2 there, track 1 of the list is looked
        // up as track 3 and its start is taken from the drive's answer.
        const int rc = readInfo(static_cast<DWORD>(status_.currentTrack) + tracksOnDisc_);
        if (rc != 0) return rc;
        verifyStart_ = info.trackStart;
    }
    return 0;
}

// May be called repeatedly: the flag limits Close to a track that the read-back pass opened, and
// clearing it makes a second call do nothing.
void CWriteEngine::CloseVerifyTrack() {
    if (track_ && verifyReadOpen_) track_->Close();
    verifyReadOpen_ = 0;
}

int CWriteEngine::VerifyRange(DWORD address, DWORD count) { return proxy_->Verify(address, count); }

// The count is narrowed to 16 bits, and blockSize_ must already belong to track_. The buffer has
// to hold count * blockSize_ bytes.
int CWriteEngine::ReadBackRange(DWORD address, DWORD count, BYTE* buffer) {
    const DWORD sectorType = ddcd_ ? 17 : static_cast<DWORD>(track_->GetModeCode());
    return proxy_->ReadEx(1, address, static_cast<WORD>(count), buffer, blockSize_, sectorType);
}

// Does one step per call: it picks a track when none is in work, verifies one run of blocks and
// returns. Progress lives in the members, so the next call resumes from trackBlocksDone. A return
// of 0 means the step is over, and status_.state tells what comes next.
int CWriteEngine::OnVerifyByCommand() {
    auto finishKind = [&]() {
        status_.trackActive = 0;
        // The read-back pass walks the list again from the start, so the track counters and
        // verifyLeft_ go back to 0.
        if (planReadBack_) {
            status_.phaseFlags = WPHASE_VERIFY_READBACK;
            status_.state = WSTATE_VERIFY_READBACK;
            status_.currentTrack = 0;
            status_.trackIndex = 0;
            track_ = nullptr;
            verifyLeft_ = 0;
        } else {
            status_.state = eraseSources_ ? WSTATE_ERASE_FILES : WSTATE_FINISH;
            // An index of -1 tells OnEraseFiles to total up the files before it erases the first
            // one.
            eraseIndex_ = -1;
        }
        return 0;
    };
    if (cancel_) {
        status_.state = WSTATE_FINISH;
        return WENGINE_ERR_VERIFY_CANCELLED;
    }
    if (verifyLeft_ == 0) {
        if (!NextVerifyTrack(true)) return finishKind();
        if (StartVerifyTrack(true) != 0) {
            status_.state = WSTATE_FINISH;
            return WENGINE_ERR_VERIFY;
        }
        // The results of these first commands are ignored. Clearing the last error afterwards
        // keeps their sense data from being taken for that of the first real run.
        proxy_->Verify(0, 0);
        proxy_->Verify(verifyStart_ + 1, 1);
        proxy_->Verify(verifyStart_ + 2, 1);
        proxy_->ClearLastError();
        if (verifyLeft_ == 0) return 0;
    }
    // The run is taken off verifyLeft_ in advance, so below that member means the blocks after
    // this run. The failure path has to add the run back.
    DWORD run = std::min(verifyLeft_, perWrite_ ? perWrite_ : 16);
    verifyLeft_ -= run;
    bool shortened = false;
    int retries = 0;
    for (;;) {
        const int rc = VerifyRange(verifyStart_ + status_.trackBlocksDone, run);
        if (rc == 0) break;
        DriverErrorCache error{};
        proxy_->GetCachedError(&error);
        // Unsigned subtraction keeps the elapsed times right when the tick count wraps: from
        // 0xFFFFFF00 to 0x100 gives 0x200, or 512 ms.
        const DWORD now = GetTickCount();
        if (error.senseKey == 2 && error.asc == 0x04) {
            // Becoming ready: not counted against the verify time-out, but not waited on
            // for ever either.
            if (!notReadyTimerOn_) {
                notReadyTimerOn_ = 1;
                notReadySince_ = now;
            } else if (now - notReadySince_ >= std::max<DWORD>(verifyTimeout_, becomingReadyLimit_)) {
                status_.state = WSTATE_FINISH;
                return WENGINE_ERR_VERIFY;
            }
            // A drive that is not ready stops the failure timer, so a later error of another kind
            // gets the full verifyTimeout_ from its own first occurrence.
            failureTimerOn_ = 0;
        } else {
            notReadyTimerOn_ = 0;
            // With a time-out of 0 the first such failure ends the pass. Otherwise the first one
            // starts the timer, and a later one ends the pass once verifyTimeout_ milliseconds
            // have gone by.
            if (verifyTimeout_ == 0 || failureTimerOn_) {
                if (verifyTimeout_ == 0 || now - firstFailure_ >= verifyTimeout_) {
                    proxy_->ClearLastError();
                    status_.state = WSTATE_FINISH;
                    return WENGINE_ERR_VERIFY;
                }
            } else {
                failureTimerOn_ = 1;
                firstFailure_ = now;
            }
        }
        proxy_->ClearLastError();
        // With more than one block left after the run, the step gives the run back and returns. As
        // trackBlocksDone has not moved, the next call tries the same address again, and a cancel
        // can come in between.
        if (verifyLeft_ > 1 || retries > 1 || run <= 1) {
            verifyLeft_ += run;
            return 0;
        }
        // Near the end of the track the run is cut by one block and tried at once, at most twice:
        // a last run of 16 is followed by 15 and then 14.
        --run;
        shortened = true;
        ++retries;
    }
    // A good run ends the failure's time: a timer kept running through good runs would fail a
    // single later error at once, on a disc that verifies.
    failureTimerOn_ = 0;
    notReadyTimerOn_ = 0;
    // A run that passed after being cut completes the track, and the blocks cut from its end are
    // not verified. If 15 of the last 16 pass, progress jumps to the track's full count.
    if (shortened) {
        status_.trackBlocksDone = status_.trackBlocks;
        verifyLeft_ = 0;
    } else {
        status_.trackBlocksDone += run;
    }
    if (verifyLeft_ == 0) status_.trackActive = 0;
    return 0;
}

// Compares one run per call with the track's own data. ReadEx is used in three modes: 0 before a
// track's reads, 1 for the reads and 2 when the pass ends, whether it succeeds or fails.
int CWriteEngine::OnVerifyByReadBack() {
    auto fail = [&](int code) {
        proxy_->ReadEx(2, 0, 0, nullptr, 0, 0);
        CloseVerifyTrack();
        status_.trackActive = 0;
        status_.state = WSTATE_FINISH;
        // Apart from cancellation, the cause passed in is replaced by the general compare error.
        return code == WENGINE_ERR_COMPARE_CANCELLED ? code : WENGINE_ERR_COMPARE;
    };
    if (cancel_) return fail(WENGINE_ERR_COMPARE_CANCELLED);
    if (verifyLeft_ == 0) {
        // The finished track must be closed before NextVerifyTrack replaces track_, which is the
        // sole link to it here.
        CloseVerifyTrack();
        if (!NextVerifyTrack(false)) {
            proxy_->ReadEx(2, 0, 0, nullptr, 0, 0);
            status_.trackActive = 0;
            status_.state = eraseSources_ ? WSTATE_ERASE_FILES : WSTATE_FINISH;
            eraseIndex_ = -1;
            return 0;
        }
        int rc = track_->Open();
        if (rc != 0) return fail(rc);
        // Set after Open has succeeded, so that fail() does not close a track that was not opened.
        verifyReadOpen_ = 1;
        // The transfers are sized by blockSize_, so it is set for the new track before ReadEx is
        // prepared and before the run length is worked out.
        blockSize_ = static_cast<WORD>(track_->GetBlockSize());
        rc = StartVerifyTrack(false);
        if (rc != 0) return fail(rc);
        const DWORD sectorType = ddcd_ ? 17 : static_cast<DWORD>(track_->GetModeCode());
        rc = proxy_->ReadEx(0, 0, static_cast<WORD>(perWrite_), nullptr, blockSize_, sectorType);
        if (rc != 0) return fail(rc);
        if (verifyLeft_ == 0) return 0;
    }
    // A run never holds more than the 65,536-byte read-back and data buffers: the default
    // blocks per write of another track's block size would read past them.
    DWORD perRun = perWrite_ ? perWrite_ : 16;
    while (perRun > 1 && static_cast<size_t>(perRun) * blockSize_ > 65536) --perRun;
    // With 2352-byte blocks a perWrite_ of 32 comes down to 27 here, as 27 blocks take 63,504
    // bytes and 28 would take 65,856.
    const DWORD run = std::min(verifyLeft_, perRun);
    const DWORD total = status_.trackBlocks;
    const DWORD done = status_.trackBlocksDone;
    auto trackVerified = [&]() {
        status_.trackBlocksDone = total;
        verifyLeft_ = 0;
        CloseVerifyTrack();
        status_.trackActive = 0;
        return 0;
    };
    if (ReadBackRange(verifyStart_ + done, run, readBackBuffer_) != 0) {
        // A failed read is accepted when the run reaches the last two blocks. In a track of 1000
        // blocks, a run ending at 998 or later completes the track, while one ending at 997 fails
        // the pass.
        if (done + run + 2 >= total) return trackVerified();
        return fail(WENGINE_ERR_COMPARE);
    }
    DWORD got = 0;
    // Read takes no address and delivers the track's data in sequence, so it runs once per step.
    // The retries below read the disc again and keep this source data.
    if (track_->Read(dataBuffer_, run, &got) != 0) return fail(WENGINE_ERR_COMPARE);
    const DWORD offset = track_->GetDataOffset();
    const int mode = track_->GetModeCode();
    for (int attempt = 0;; ++attempt) {
        // The value run stands for no difference, since valid indexes end at run - 1.
        DWORD difference = run;
        for (DWORD i = 0; i < run; ++i) {
            const BYTE* source = dataBuffer_ + static_cast<size_t>(i) * blockSize_;
            const BYTE* disc = readBackBuffer_ + static_cast<size_t>(i) * blockSize_;
            // The submode byte lies six bytes before the user data: with a data offset of 24 it is
            // byte 18 of the block. A block with bit 0x20 set is left out of the comparison.
            if (mode != 16 && offset >= 6 && (source[offset - 6] & 0x20)) continue;  // Mode 2 form 2
            // At most 2048 bytes are compared, and fewer when the block ends sooner. Headers
            // before the offset and any error correction bytes after the user data play no part.
            const DWORD size = std::min<DWORD>(2048, blockSize_ - offset);
            if (std::memcmp(source + offset, disc + offset, size) == 0) continue;
            const DWORD block = done + i;
            // Differences in blocks 0 to 16 of the track are tolerated, and so is one in the very
            // last block of DVD-RAM and randomly written media.
            if (block <= 16) continue;
            if ((dvdRam_ || randomWrite_) && block + 1 == total) continue;
            difference = i;
            break;
        }
        if (difference == run) break;
        const DWORD block = done + difference;
        // Outside mode 16, a difference in the last 152 blocks completes the track. With 1000
        // blocks, one at block 848 is accepted, while one at 847 leads to another read.
        if (mode != 16 && block + 152 >= total) return trackVerified();
        // Attempts 0 to 3 each end with a fresh read of the disc, so a run is compared up to five
        // times before the pass fails.
        if (attempt >= 4) return fail(WENGINE_ERR_COMPARE);
        if (ReadBackRange(verifyStart_ + done, run, readBackBuffer_) != 0) return fail(WENGINE_ERR_COMPARE);
    }
    verifyLeft_ -= run;
    status_.trackBlocksDone += run;
    if (verifyLeft_ == 0) {
        CloseVerifyTrack();
        status_.trackActive = 0;
    }
    return 0;
}

// ---- DVD-RAM surface check ----------------------------------------------------------------------------

void CWriteEngine::FeedDvdRamCheckFile(int start) {
    // The check file and the blank call belong to one older system release only; nothing
    // is fed on any other.
    (void)start;
}

// The first call sets up the check and returns. Each later call tests one stretch until the end or
// a failure, and either outcome leads to WSTATE_START_PASS.
int CWriteEngine::OnRamCheck() {
    CDriveDevice device;
    if (!ramCheckStarted_) {
        ramCheckStarted_ = 1;
        ramCheckAddress_ = 0;
        const int kind = TrackKind(1);
        if (kind == 38 || kind == 39) device.IsDvdRamMedium(proxy_, &ramCheckAddress_, nullptr);
        firstDataAddress_ = ramCheckAddress_;
        CTrack* first = Track(1);
        // Without a first track the total is 0, and the next call ends the check without reading
        // the disc.
        ramCheckTotal_ = first ? first->GetBlockCount() : 0;
        ramCheckDone_ = 0;
        ramLen_ = device.GetRamCheckLength();
        ramTimes_ = device.GetRamCheckTimes();
        ramPercent_ = device.GetRamCheckPercent();
        // The step below uses 101 - ramPercent_, so a value of 101 would give no advance and a
        // higher one would wrap. Zero length or repeat count would also stop the advance, hence
        // the defaults of 16 and 1.
        if (ramPercent_ == 0 || ramPercent_ > 100) ramPercent_ = 1;
        if (ramLen_ == 0) ramLen_ = 16;
        if (ramTimes_ == 0) ramTimes_ = 1;
        FeedDvdRamCheckFile(1);
        proxy_->Call(112);
        return 0;
    }
    bool end = false;
    // The sum is formed in 64 bits so that it cannot wrap. The check ends before a stretch that
    // would reach the total.
    if (static_cast<ULONGLONG>(ramLen_) * ramTimes_ + ramCheckDone_ < ramCheckTotal_) {
        std::vector<BYTE> buffer(static_cast<size_t>(ramLen_) * 2048, 0);
        int rc = proxy_->Call(130, ramCheckAddress_, ramLen_, buffer.data(), ramTimes_);
        // Holding Shift, E and R forces the failure path, for diagnostics.
        if (DiagnosticKeyHeld(kKeyShift) && DiagnosticKeyHeld('E') && DiagnosticKeyHeld('R')) rc = 1;
        if (rc == 0) {
            // The percentage sets how far apart the stretches lie. With length 16 and one repeat,
            // 1 percent advances 1600 blocks and 100 percent advances 16, so that nothing is
            // skipped.
            const DWORD step = ramLen_ * ramTimes_ * (101 - ramPercent_);
            ramCheckDone_ = std::min(ramCheckTotal_, ramCheckDone_ + step);
            ramCheckAddress_ += step;
        } else {
            // A failed check does not end the job: the pass still starts, but with verification
            // switched on in the drive and the first track's options applied anew.
            ramCheckAddress_ = 0;
            driveVerifyState_ = 1;
            if (CTrack* first = Track(1)) {
                first->SetBridgeMarkMode(0);
                ApplyDvdRamTrackOption(first);
            }
            proxy_->SetVerify(1);
            end = true;
        }
    } else {
        end = true;
    }
    if (end) {
        status_.state = WSTATE_START_PASS;
        proxy_->Call(114, static_cast<DWORD>(1));
        FeedDvdRamCheckFile(0);
        proxy_->ClearLastError();
        // Clearing the flag makes a later entry into this state go through the setup again.
        ramCheckStarted_ = 0;
    }
    return 0;
}

// ---- UDF metadata rewrite -----------------------------------------------------------------------------

int CWriteEngine::WriteUdfMetadata(int* done) {
    if (done) *done = 0;
    CTrack* track = Track(1);
    if (!track || !proxy_) return 0;
    std::vector<BYTE> block(2048 * 16);
    proxy_->ReadEx(0, 0, 1, nullptr, 2048, 16);
    auto readBlocks = [&](DWORD address, WORD count) {
        return proxy_->ReadEx(1, address, count, block.data(), 2048, 16);
    };
    DWORD mainLength = 0, mainLocation = 0, r1 = 0, r2 = 0, version = 0;
    // UDF keeps an anchor at block 256, which gives the location of the main volume descriptor
    // sequence. Without a valid one nothing is written.
    if (readBlocks(256, 1) != 0 ||
        CUdfDvdBuilder::ParseAnchor(block.data(), &mainLength, &mainLocation, &r1, &r2, &version, 256) != 0) {
        proxy_->ReadEx(2, 0, 0, nullptr, 0, 0);
        return 0;
    }
    DWORD metadataLocation = 0, partitionStart = 0;
    bool haveMetadata = false, havePartition = false;
    // Sixteen blocks fill the buffer exactly. Tag 5 is the partition descriptor and tag 6 the
    // logical volume descriptor; both are needed, and they may come in either order.
    if (readBlocks(mainLocation, 16) == 0) {
        for (int i = 0; i < 16; ++i) {
            const BYTE* d = block.data() + i * 2048;
            const WORD tag = plat::GetLe16(d);
            if (tag == 5) {
                partitionStart = plat::GetLe32(d + 188);
                havePartition = true;
            } else if (tag == 6) {
                const DWORD maps = plat::GetLe32(d + 268);
                DWORD at = 440;
                // Partition maps vary in length, so each one's second byte leads to the next: a
                // 6-byte type 1 map at 440 puts the next at 446. The bound of 64 bytes keeps the
                // fields of a metadata map inside the block.
                for (DWORD m = 0; m < maps && at + 64 <= 2048; ++m) {
                    const BYTE length = d[at + 1];
                    if (d[at] == 2 && std::memcmp(d + at + 5, "*UDF Metadata Partition", 23) == 0) {
                        metadataLocation = plat::GetLe32(d + at + 40);
                        haveMetadata = true;
                    }
                    // A zero length would examine the same map again in the remaining rounds.
                    if (length == 0) break;
                    at += length;
                }
            }
        }
    }
    // The metadata file's location counts from the start of the partition, as do the extent
    // positions read below, so partitionStart is added to both.
    if (havePartition && haveMetadata && readBlocks(partitionStart + metadataLocation, 1) == 0) {
        std::vector<BYTE> entry(block.begin(), block.begin() + 2048);
        const DWORD extended = plat::GetLe32(entry.data() + 168);
        const DWORD adLength = plat::GetLe32(entry.data() + 172);
        ULONGLONG totalBytes = 0;
        struct Extent {
            DWORD length, position;
        };
        std::vector<Extent> extents;
        for (DWORD at = 176 + extended; at + 8 <= 176 + extended + adLength && at + 8 <= 2048; at += 8) {
            // The upper two bits of the length hold the extent type and are masked off to get the
            // byte count.
            const Extent e{plat::GetLe32(entry.data() + at) & 0x3FFFFFFF, plat::GetLe32(entry.data() + at + 4)};
            extents.push_back(e);
            totalBytes += e.length;
        }
        // The extents on the disc must have room for the track's metadata, or nothing is written.
        if (totalBytes / 2048 >= static_cast<ULONGLONG>(track->GetMetadataBlockCount()) && track->OpenMetadata() == 0) {
            bool firstExtent = true;
            for (const Extent& e : extents) {
                DWORD address = e.position + partitionStart;
                DWORD blocks = e.length / 2048;
                // The first two blocks of the first extent stay as they are. With position 32 and
                // a partition start of 288, writing begins at 322 instead of 320.
                if (firstExtent) {
                    const DWORD skip = std::min<DWORD>(2, blocks);
                    address += skip;
                    blocks -= skip;
                    firstExtent = false;
                }
                while (blocks > 0) {
                    const DWORD run = std::min<DWORD>(32, blocks);
                    DWORD read = 0;
                    if (track->ReadMetadata(address, dataBuffer_ ? dataBuffer_ : block.data(), run, &read) != 0 ||
                        read == 0)
                        break;
                    proxy_->Call(97, address, static_cast<WORD>(read), dataBuffer_ ? dataBuffer_ : block.data());
                    address += read;
                    // A short read leaves the rest for the next round, and the minimum keeps
                    // blocks from wrapping below 0.
                    blocks -= std::min(blocks, read);
                }
            }
            track->CloseMetadata();
            if (done) *done = 1;
        }
    }
    proxy_->ReadEx(2, 0, 0, nullptr, 0, 0);
    return 0;
}

// ---- Erase passes ---------------------------------------------------------------------------------------

namespace {

// Rounds up, so 1 byte counts as 1 KB and 1025 bytes as 2, while an empty file adds nothing.
ULONGLONG KilobytesOf(ULONGLONG size) { return (size + 1023) / 1024; }

// Attribute 0x10 marks a directory; those are left to the folder removal that follows the files.
bool IsErasableEntry(const FileTreeNode* node) {
    return node && !(node->attributes & 0x10) && node->kind != 1 && node->kind != 2 && node->kind != 3;
}

// Counts separators of both kinds, which is enough to order a folder after its subfolders. A null
// path has depth 0.
int PathDepth(const char* path) {
    int depth = 0;
    for (const char* p = path; p && *p; ++p)
        if (*p == '\\' || *p == '/') ++depth;
    return depth;
}

}  // namespace

CTrack* CWriteEngine::DataTrackHolder() { return Track(1); }

// Prepares the status record for erasing, where the session counters hold kilobytes and the track
// counters hold list entries. It erases nothing itself; setting eraseIndex_ to 0 lets the next
// call start on the first entry.
int CWriteEngine::BeginErasePass() {
    auto* data = dynamic_cast<CDataTrack*>(DataTrackHolder());
    DWORD count = 0;
    FileListItem* files = data ? data->GetFileList(&count) : nullptr;
    eraseTotalKb_ = 0;
    for (DWORD i = 0; i < count; ++i)
        if (IsErasableEntry(files[i].entry)) eraseTotalKb_ += KilobytesOf(files[i].entry->Size());
    status_.phaseFlags = WPHASE_ERASE;
    status_.sessionBlocks = static_cast<DWORD>(eraseTotalKb_);
    status_.sessionBlocksDone = 0;
    status_.trackBlocks = count;
    status_.trackBlocksDone = 0;
    status_.trackActive = 1;
    eraseIndex_ = 0;
    eraseOpen_ = 0;
    return 0;
}

// Erases one chunk and adds its size to the progress. On failure it has already closed the
// shredder and set WSTATE_FINISH, so the caller just returns its error code.
bool CWriteEngine::EraseStep(int* finished) {
    ULONGLONG bytes = 0;
    if (!shredder_->EraseChunk(&bytes, finished)) {
        shredder_->Close();
        eraseOpen_ = 0;
        status_.state = WSTATE_FINISH;
        return false;
    }
    status_.sessionBlocksDone += static_cast<DWORD>(KilobytesOf(bytes));
    return true;
}

// Works in small steps, at most one chunk per call, so that a cancel is noticed between chunks.
// After the last file it removes the folders in a single call and hands over to the image pass.
int CWriteEngine::OnEraseFiles() {
    auto* data = dynamic_cast<CDataTrack*>(DataTrackHolder());
    status_.phaseFlags = WPHASE_ERASE;
    if (!data) {
        status_.state = WSTATE_ERASE_IMAGES;
        eraseIndex_ = -1;
        return 0;
    }
    // Created on first use and kept for the later steps and for OnEraseImages.
    if (!shredder_) shredder_ = new CFileShredder();
    if (eraseIndex_ < 0) return BeginErasePass();
    DWORD count = 0;
    FileListItem* files = data->GetFileList(&count);
    if (cancel_) {
        if (eraseOpen_) shredder_->Close();
        eraseOpen_ = 0;
        status_.text = nullptr;
        status_.state = WSTATE_FINISH;
        return WENGINE_ERR_COMPARE_CANCELLED;
    }
    if (static_cast<DWORD>(eraseIndex_) < count) {
        const FileTreeNode* node = files[eraseIndex_].entry;
        if (!IsErasableEntry(node)) {
            ++eraseIndex_;
            status_.trackBlocksDone = static_cast<DWORD>(eraseIndex_);
            return 0;
        }
        status_.text = node->sourcePath;
        if (!eraseOpen_) {
            // A source that is already gone, such as one listed twice, is no error. Its size is
            // still added so that the progress can reach the total.
            if (GetFileAttributesA(node->sourcePath) == INVALID_FILE_ATTRIBUTES) {
                status_.sessionBlocksDone += static_cast<DWORD>(KilobytesOf(node->Size()));
                ++eraseIndex_;
                status_.trackBlocksDone = static_cast<DWORD>(eraseIndex_);
                return 0;
            }
            shredder_->SetKeepFolder(0);
            if (!shredder_->Open(node->sourcePath)) {
                status_.state = WSTATE_FINISH;
                return WENGINE_ERR_ERASE_SOURCE;
            }
            eraseOpen_ = 1;
        }
        int finished = 0;
        if (!EraseStep(&finished)) return WENGINE_ERR_ERASE_SOURCE;
        if (finished) {
            eraseOpen_ = 0;
            ++eraseIndex_;
            status_.trackBlocksDone = static_cast<DWORD>(eraseIndex_);
            // A failing Close counts as a failed erase even though the last chunk went through.
            if (!shredder_->Close()) {
                status_.state = WSTATE_FINISH;
                return WENGINE_ERR_ERASE_SOURCE;
            }
        }
        return 0;
    }
    status_.text = nullptr;
    if (shredder_->GetSettings().removeFolders) {
        DWORD folders = 0;
        DirListItem* list = data->GetDirList(&folders);
        std::vector<const FileTreeNode*> order;
        for (DWORD i = 0; i < folders; ++i) {
            const FileTreeNode* n = list[i].entry;
            if (n && (n->attributes & 0x10) && n->kind != 1 && n->kind != 2 && n->kind != 3 && n->sourcePath &&
                n->sourcePath[0])
                order.push_back(n);
        }
        // Deepest folders come first, so that a folder is handled after its subfolders: C:\a\b has
        // depth 2 and goes before C:\a with depth 1.
        std::sort(order.begin(), order.end(), [](const FileTreeNode* a, const FileTreeNode* b) {
            return PathDepth(a->sourcePath) > PathDepth(b->sourcePath);
        });
        for (const FileTreeNode* n : order) {
            if (!shredder_->RemoveFolder(n->sourcePath)) {
                status_.state = WSTATE_FINISH;
                return WENGINE_ERR_ERASE_SOURCE;
            }
            // The parent is tried as well, for instance C:\a after C:\a\b. Trailing separators are
            // cut first, or the search would find the folder itself again. The result is ignored,
            // so a parent that cannot be removed does not end the pass.
            std::string parent = n->sourcePath;
            while (!parent.empty() && (parent.back() == '\\' || parent.back() == '/')) parent.pop_back();
            const size_t cut = parent.find_last_of("\\/");
            if (cut != std::string::npos) shredder_->RemoveFolder(parent.substr(0, cut).c_str());
        }
    }
    status_.state = WSTATE_ERASE_IMAGES;
    eraseIndex_ = -1;
    return 0;
}

// Erases the data track's image file one chunk per call. A track without an image path, or an
// image that no longer exists, finishes the pass without error.
int CWriteEngine::OnEraseImages() {
    auto* data = dynamic_cast<CDataTrack*>(DataTrackHolder());
    status_.phaseFlags = WPHASE_ERASE;
    const char* image = data ? data->GetImagePath() : nullptr;
    if (!image || !image[0] || GetFileAttributesA(image) == INVALID_FILE_ATTRIBUTES) {
        status_.text = nullptr;
        status_.state = WSTATE_FINISH;
        return 0;
    }
    if (!shredder_) shredder_ = new CFileShredder();
    status_.text = image;
    if (!eraseOpen_) {
        shredder_->SetKeepFolder(1);
        if (!shredder_->Open(image)) {
            status_.state = WSTATE_FINISH;
            return WENGINE_ERR_ERASE_SOURCE;
        }
        // The progress restarts here with the image's own size in kilobytes, which the shredder
        // knows once the file is open.
        status_.sessionBlocks = static_cast<DWORD>(KilobytesOf(shredder_->BytesLeft()));
        status_.sessionBlocksDone = 0;
        eraseOpen_ = 1;
    }
    int finished = 0;
    if (!EraseStep(&finished)) return WENGINE_ERR_ERASE_SOURCE;
    if (finished) {
        eraseOpen_ = 0;
        const int closed = shredder_->Close();
        // The setting lives in the shared shredder, so it is put back after the image.
        shredder_->SetKeepFolder(0);
        status_.text = nullptr;
        status_.state = WSTATE_FINISH;
        if (!closed) return WENGINE_ERR_ERASE_SOURCE;
    }
    return 0;
}
