/*
 * Overwrites a file in place through one open handle, then renames it, deletes it and, when
 * allowed, removes the folder it leaves empty. EraseFile runs the whole sequence: Open sizes the
 * buffers by the sector size and sets left_, EraseChunk is repeated until it reports the end, and
 * Close does the renaming and deleting. position_ and left_ carry the progress from chunk to
 * chunk, so a caller that drives the steps itself must keep this order. With ignoreErrors set, a
 * file that cannot be opened or written still counts as finished and goes on to the rename and
 * delete.
 */
#include "burnengine/write/shredder.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/sync.h"

namespace {

// Lies outside the byte values 0 to 255, so it cannot be mistaken for a fill byte.
constexpr int kPatternRandom = -1;

// Keeps the trailing separator, so a file name can be appended directly: "C:\a\b.txt" gives
// "C:\a\". A bare file name gives an empty string, which stands for the current folder.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The drive-and-folder part's sector size, else the drive root's, else 512.
DWORD SectorSizeOf(const std::string& path) {
    DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
    const std::string folder = FolderOf(path);
    if (!folder.empty() && GetDiskFreeSpaceA(folder.c_str(), &spc, &bps, &freeClusters, &clusters) && bps) return bps;
    if (path.size() >= 2 && path[1] == ':') {
        const std::string root = path.substr(0, 2) + "\\";
        if (GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &freeClusters, &clusters) && bps) return bps;
    }
    return 512;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

CFileShredder::CFileShredder() = default;

CFileShredder::~CFileShredder() { CloseFile(); }

// Resetting the handle makes a second call harmless; Open, Close, EraseFile and the destructor all
// rely on that.
void CFileShredder::CloseFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

int CFileShredder::Open(LPCSTR path) {
    CloseFile();
    position_ = 0;
    left_ = 0;
    std::snprintf(path_, sizeof path_, "%s", path ? path : "");
    bytesPerSector_ = SectorSizeOf(path_);
    // The chunk is a whole number of sectors, so only the last chunk of a file ever needs rounding
    // and position_ stays on a sector boundary until then. With 512-byte sectors a chunk is 65536
    // bytes.
    chunkSize_ = bytesPerSector_ * 128;
    write_.assign(chunkSize_, 0);
    read_.assign(chunkSize_, 0);
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    file_ = CreateFileA(path_, access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file_ == INVALID_HANDLE_VALUE)
        file_ = CreateFileA(path_, access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // A read-only file refuses write access, so its attribute is taken off and the open is tried
    // again. This changes the file on disk even if the second open fails as well.
    if (file_ == INVALID_HANDLE_VALUE && settings_.clearReadOnly) {
        const DWORD attributes = GetFileAttributesA(path_);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            SetFileAttributesA(path_, attributes & ~FILE_ATTRIBUTE_READONLY);
            file_ = CreateFileA(path_, access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
            if (file_ == INVALID_HANDLE_VALUE)
                file_ = CreateFileA(path_, access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        }
    }
    if (file_ == INVALID_HANDLE_VALUE && !settings_.ignoreErrors) return 0;
    if (file_ != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file_, &size)) left_ = static_cast<ULONGLONG>(size.QuadPart);
    } else {
        // Without a handle the size comes from the directory entry, so BytesLeft still gives a
        // caller the total that EraseChunk will later report as done.
        WIN32_FIND_DATAA data{};
        HANDLE find = FindFirstFileA(path_, &data);
        if (find != INVALID_HANDLE_VALUE) {
            left_ = static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
            FindClose(find);
        }
    }
    return 1;
}

bool CFileShredder::WritePattern(DWORD length, DWORD rounded, int pattern, DWORD pass) {
    if (pattern == kPatternRandom) {
        // The pass number shifts the seed, so two passes within the same second still write
        // different data.
        std::minstd_rand generator(static_cast<unsigned>(std::time(nullptr) + 333 * pass));
        for (DWORD i = 0; i < rounded; ++i) write_[i] = static_cast<BYTE>(generator() >> 8);
    } else {
        std::memset(write_.data(), pattern, rounded);
    }
    (void)length;
    LARGE_INTEGER at{};
    // The position is set again for each pattern, because the previous write moved the file
    // pointer past the chunk and the passes must land on the same bytes.
    at.QuadPart = static_cast<LONGLONG>(position_);
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
    DWORD written = 0;
    return WriteFile(file_, write_.data(), rounded, &written, nullptr) && written == rounded;
}

// Compares the disc's bytes with write_, which still holds the last pattern written. A short or
// failed read is repeated up to ten times, 10 ms apart; only the first length bytes are compared,
// the padding behind them is not.
bool CFileShredder::ReadBackEquals(DWORD length, DWORD rounded) {
    DWORD got = 0;
    for (int attempt = 0; attempt < 10 && got < length; ++attempt) {
        if (attempt) Sleep(10);
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(position_);
        if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
        got = 0;
        if (!ReadFile(file_, read_.data(), rounded, &got, nullptr)) got = 0;
    }
    return got >= length && std::memcmp(read_.data(), write_.data(), length) == 0;
}

int CFileShredder::EraseChunk(ULONGLONG* bytesDone, int* finished) {
    // Open lets a missing handle through only when errors are ignored. Everything left is reported
    // as done at once, so the caller's loop ends.
    if (file_ == INVALID_HANDLE_VALUE) {
        if (bytesDone) *bytesDone = left_;
        if (finished) *finished = 1;
        left_ = 0;
        return 1;
    }
    const DWORD length = static_cast<DWORD>(left_ < chunkSize_ ? left_ : chunkSize_);
    // The write is rounded up to whole sectors: 1000 bytes left with 512-byte sectors give 1511 /
    // 512 = 2 sectors, or 1024 bytes. An empty file has length 0, skips the patterns and is
    // finished in the first call.
    const DWORD rounded = (length + bytesPerSector_ - 1) / bytesPerSector_ * bytesPerSector_;
    bool ok = true;
    if (length > 0) {
        const DWORD passes = settings_.passes ? settings_.passes : 1;
        switch (settings_.method) {
            case 0:
                for (DWORD p = 0; ok && p < passes; ++p) ok = WritePattern(length, rounded, 0x00, p);
                break;
            case 1:
                for (DWORD p = 0; ok && p < passes; ++p) ok = WritePattern(length, rounded, kPatternRandom, p);
                break;
            case 2:
                ok = WritePattern(length, rounded, kPatternRandom, 0) && WritePattern(length, rounded, 0x55, 1) &&
                     WritePattern(length, rounded, 0xAA, 2);
                break;
            case 3:
                ok = WritePattern(length, rounded, 0xFF, 0) && WritePattern(length, rounded, 0x77, 1) &&
                     WritePattern(length, rounded, 0x33, 2) && ReadBackEquals(length, rounded);
                break;
            default:
                ok = WritePattern(length, rounded, 0x55, 0) && WritePattern(length, rounded, 0xAA, 1) &&
                     WritePattern(length, rounded, kPatternRandom, 2) && ReadBackEquals(length, rounded);
                break;
        }
    }
    if (!ok && !settings_.ignoreErrors) return 0;
    // With errors ignored, a failed chunk gives up the rest of the file and reports it as done, so
    // a caller that adds up the bytes still reaches the full size.
    if (!ok) {
        if (bytesDone) *bytesDone = left_;
        if (finished) *finished = 1;
        left_ = 0;
        return 1;
    }
    position_ += length;
    left_ -= length;
    if (bytesDone) *bytesDone = length;
    if (finished) *finished = left_ == 0 ? 1 : 0;
    return 1;
}

int CFileShredder::Close() {
    CloseFile();
    write_.clear();
    read_.clear();
    const std::string folder = FolderOf(path_);
    newName_[0] = 0;
    // Takes the first number from 0 to 2999 that is free in the file's own folder and tries one
    // rename. If that fails, or no number is free, newName_ stays empty and the file is deleted
    // under its old name.
    for (int n = 0; n < 3000; ++n) {
        const std::string candidate = folder + std::to_string(n);
        if (Exists(candidate)) continue;
        if (MoveFileA(path_, candidate.c_str())) std::snprintf(newName_, sizeof newName_, "%s", candidate.c_str());
        break;
    }
    const char* victim = newName_[0] ? newName_ : path_;
    if (newName_[0]) {
        HANDLE h = CreateFileA(victim, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    const BOOL deleted = DeleteFileA(victim);
    // A file that could not be deleted fails the step: answering with the folder's result
    // alone would report a source file that is still there as erased.
    int result = deleted ? 1 : 0;
    if (result && settings_.removeFolders && !keepFolder_ && !folder.empty()) result = RemoveFolder(folder.c_str());
    return settings_.ignoreErrors ? 1 : result;
}

int CFileShredder::RemoveFolder(LPCSTR path) {
    // Also guards direct calls: with folder removal switched off nothing is touched, and the
    // answer depends on ignoreErrors alone.
    if (!settings_.removeFolders || !path || !*path) return settings_.ignoreErrors ? 1 : 0;
    std::string folder = path;
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    // A folder that is gone already counts as removed.
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return 1;
    int entries = 0;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) ++entries;
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    // A folder that still holds something is left as it is; that is no failure.
    int result = 1;
    if (entries == 0) {
        // From here on the folder is known to be empty, so anything but a successful removal is a
        // failure. A read-only folder without clearReadOnly is not even tried and gives 0.
        result = 0;
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
        if (!readOnly || settings_.clearReadOnly) {
            if (RemoveDirectoryA(folder.c_str())) {
                result = 1;
            } else if (readOnly) {
                SetFileAttributesA(folder.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
                result = RemoveDirectoryA(folder.c_str()) ? 1 : 0;
            }
        }
    }
    return settings_.ignoreErrors ? 1 : result;
}

int CFileShredder::EraseFile(LPCSTR path) {
    // Step 0 is sent before the file is opened, so a failed open sends 0 without the steps 1 and
    // 2; a failed overwrite still sends both.
    if (callback_) callback_(0, user_);
    if (!Open(path)) return 0;
    // The whole file is overwritten before it is deleted, chunk after chunk.
    int finished = 0, ok = 1;
    while (ok && !finished) {
        ULONGLONG done = 0;
        ok = EraseChunk(&done, &finished);
    }
    if (callback_) {
        callback_(1, user_);
        callback_(2, user_);
    }
    if (!ok) {
        // A file that was not fully overwritten is only closed; it keeps its name and is not
        // deleted.
        CloseFile();
        return 0;
    }
    return Close();
}
