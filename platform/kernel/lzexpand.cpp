// The LZ file functions over the platform's own file handles; see lzexpand.h.
#include "platform/kernel/lzexpand.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/fileapi.h"

namespace {

constexpr size_t kWindowSize = 4096;
constexpr size_t kWindowStart = 4096 - 16;
constexpr size_t kHeaderSize = 14;
const unsigned char kSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

struct LzFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool compressed = false;
    bool badMethod = false;
    // Compressed input, read in blocks.
    unsigned char in[4096];
    DWORD inLength = 0;
    DWORD inPos = 0;
    bool inEnd = false;
    // Decoder state.
    unsigned char window[kWindowSize];
    size_t windowPos = kWindowStart;
    unsigned flags = 0;    // remaining flag bits, with a marker bit above them
    size_t copyFrom = 0;   // pending back reference
    size_t copyLeft = 0;
    bool dataEnd = false;

    ~LzFile() {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }

    // The next compressed byte, or -1 at the end of the file.
    int NextByte() {
        if (inPos == inLength) {
            if (inEnd) return -1;
            inPos = 0;
            if (!ReadFile(file, in, sizeof(in), &inLength, nullptr) || inLength == 0) {
                inLength = 0;
                inEnd = true;
                return -1;
            }
        }
        return in[inPos++];
    }

    void Put(unsigned char byte, char* out) {
        *out = static_cast<char>(byte);
        window[windowPos] = byte;
        windowPos = (windowPos + 1) % kWindowSize;
    }

    // Expands up to `count` bytes; stops early at the end of the compressed data.
    INT Expand(char* out, INT count) {
        INT done = 0;
        while (done < count) {
            if (copyLeft > 0) {
                unsigned char byte = window[copyFrom];
                copyFrom = (copyFrom + 1) % kWindowSize;
                --copyLeft;
                Put(byte, out + done++);
                continue;
            }
            if (dataEnd) break;
            if (flags <= 1) {
                int f = NextByte();
                if (f < 0) {
                    dataEnd = true;
                    break;
                }
                flags = 0x100 | static_cast<unsigned>(f);
            }
            bool literal = flags & 1;
            flags >>= 1;
            if (literal) {
                int b = NextByte();
                if (b < 0) {
                    dataEnd = true;
                    break;
                }
                Put(static_cast<unsigned char>(b), out + done++);
            } else {
                int lo = NextByte();
                int hi = lo < 0 ? -1 : NextByte();
                if (hi < 0) {
                    dataEnd = true;
                    break;
                }
                copyFrom = static_cast<size_t>(lo) | (static_cast<size_t>(hi & 0xF0) << 4);
                copyLeft = static_cast<size_t>(hi & 0x0F) + 3;
            }
        }
        return done;
    }
};

std::mutex g_lzMutex;
std::map<INT, std::unique_ptr<LzFile>> g_lzFiles;
INT g_lzNext = 1;

}  // namespace

INT LZOpenFileA(LPCSTR fileName, void* /*reOpen*/, WORD style) {
    if (!fileName) return LZERROR_BADINHANDLE;
    if (style != OF_READ) return LZERROR_BADVALUE;
    auto lz = std::make_unique<LzFile>();
    lz->file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lz->file == INVALID_HANDLE_VALUE) return LZERROR_BADINHANDLE;
    unsigned char header[kHeaderSize];
    DWORD got = 0;
    if (ReadFile(lz->file, header, kHeaderSize, &got, nullptr) && got == kHeaderSize &&
        std::memcmp(header, kSignature, sizeof(kSignature)) == 0) {
        lz->compressed = true;
        lz->badMethod = header[8] != 'A';
        std::memset(lz->window, ' ', sizeof(lz->window));
    } else {
        // Not compressed: read from the start as it is.
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(lz->file, zero, nullptr, FILE_BEGIN)) return LZERROR_READ;
    }
    std::lock_guard<std::mutex> lock(g_lzMutex);
    INT handle = g_lzNext++;
    if (g_lzNext < 1) g_lzNext = 1;
    g_lzFiles[handle] = std::move(lz);
    return handle;
}

INT LZRead(INT file, LPSTR buffer, INT count) {
    LzFile* lz = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lzMutex);
        auto it = g_lzFiles.find(file);
        if (it == g_lzFiles.end()) return LZERROR_BADINHANDLE;
        lz = it->second.get();
    }
    if (!buffer || count < 0) return LZERROR_BADVALUE;
    if (!lz->compressed) {
        DWORD got = 0;
        if (!ReadFile(lz->file, buffer, static_cast<DWORD>(count), &got, nullptr)) return LZERROR_READ;
        return static_cast<INT>(got);
    }
    if (lz->badMethod) return LZERROR_UNKNOWNALG;
    return lz->Expand(buffer, count);
}

void LZClose(INT file) {
    std::unique_ptr<LzFile> lz;
    std::lock_guard<std::mutex> lock(g_lzMutex);
    auto it = g_lzFiles.find(file);
    if (it == g_lzFiles.end()) return;
    lz = std::move(it->second);
    g_lzFiles.erase(it);
}
