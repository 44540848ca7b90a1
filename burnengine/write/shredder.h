// The source-file eraser: overwrites a file in place with a chosen pattern, gives it a
// meaningless name in its own folder, deletes it and removes its folder when that is empty.
#pragma once

#include <vector>

#include "platform/base/types.h"

// The five settings, in their stored order.
struct ShredderSettings {
    DWORD method = 0;          // 0 zeros, 1 random, 2 random/55h/AAh, 3 FFh/77h/33h checked, 4+ 55h/AAh/random checked
    DWORD ignoreErrors = 0;
    DWORD clearReadOnly = 1;
    DWORD removeFolders = 1;
    DWORD passes = 1;          // repetitions of methods 0 and 1
};

// Called with 0 before, 1 and 2 after the overwrite of EraseFile.
typedef void (*ShredderCallback)(int step, void* user);

class CFileShredder {
public:
    CFileShredder();
    ~CFileShredder();
    CFileShredder(const CFileShredder&) = delete;
    CFileShredder& operator=(const CFileShredder&) = delete;

    // 1 when the file is ready to be overwritten (or errors are ignored); 0 when it cannot
    // be opened.
    int Open(LPCSTR path);
    // Overwrites the next chunk: bytes done and whether the file is finished. 1 or 0.
    int EraseChunk(ULONGLONG* bytesDone, int* finished);
    // Renames, deletes and removes the emptied folder. 1 or 0.
    int Close();
    // Removes an empty folder (nothing but "." and ".."); a folder that still holds
    // something stays. 0 when an empty folder could not be removed.
    int RemoveFolder(LPCSTR path);
    // Opens, overwrites the whole file, closes. 1 or 0.
    int EraseFile(LPCSTR path);

    void SetSettings(const ShredderSettings& settings) { settings_ = settings; }
    ShredderSettings GetSettings() const { return settings_; }
    void SetCallback(ShredderCallback callback, void* user) { callback_ = callback, user_ = user; }
    void SetKeepFolder(int keep) { keepFolder_ = keep; }
    DWORD BytesPerSector() const { return bytesPerSector_; }
    ULONGLONG BytesLeft() const { return left_; }

private:
    bool WritePattern(DWORD length, DWORD rounded, int pattern, DWORD pass);
    bool ReadBackEquals(DWORD length, DWORD rounded);
    void CloseFile();

    char path_[530] = {};
    ShredderSettings settings_;
    ShredderCallback callback_ = nullptr;
    void* user_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    int keepFolder_ = 0;
    ULONGLONG position_ = 0;
    ULONGLONG left_ = 0;
    DWORD bytesPerSector_ = 512;
    DWORD chunkSize_ = 512 * 128;
    std::vector<BYTE> write_, read_;
    char newName_[530] = {};
};
