// Joining VOB files: appending one VOB to another and gathering the VOBs of a music title
// into parts of at most 1 GiB, with the navigation packs' sector addresses renumbered.
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/byteorder.h"
#include "platform/kernel/fileapi.h"
#include "vtsauthor/mux/mux.h"
#include "vtsauthor/mux/mux_run.h"

using namespace vts::mux;

namespace {

// Must be a whole multiple of kPackSize. Both copy loops take a buffer that was not filled as the
// end of the input, so an uneven size would stop every copy after its first buffer.
constexpr size_t kCopyBuffer = 1 << 20;
constexpr uint64_t kMusicPartLimit = 1073741824ull;
// Byte offsets inside a navigation pack. The PCI data begins at byte 45 with its sector number.
// The DSI data begins at 1031, with its sector number 4 bytes in and the VOBU's end address 8
// bytes in.
constexpr int kPciLbn = 45, kDsiLbn = 1035, kDsiVobuEa = 1039;

// Looks for the system header start code 00 00 01 BB directly behind a 14-byte pack header. The
// caller must supply at least 18 readable bytes.
bool IsNavigationPack(const uint8_t* s) { return s[14] == 0 && s[15] == 0 && s[16] == 1 && s[17] == 0xBB; }

// Owns one descriptor and closes it on destruction. Open closes the descriptor held before, which
// is how JoinMusicVobs moves from one part to the next with a single object.
class Fd {
public:
    ~Fd() { Close(); }
    bool Open(const std::wstring& path, int flags) {
        Close();
        m_fd = ::open(NativePath(path).c_str(), flags | O_CLOEXEC, 0666);
        return m_fd >= 0;
    }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int Get() const { return m_fd; }

private:
    int m_fd = -1;
};

// Reads whole sectors; 0 at the end or at the first short read.
size_t ReadSectors(int fd, uint8_t* buffer, size_t capacity) {
    size_t got = 0;
    while (got < capacity) {
        // One read may deliver less than was asked for, so the loop goes on until the buffer is
        // full or nothing more comes.
        const ssize_t n = ::read(fd, buffer + got, capacity - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // The division drops a trailing piece of a sector: 5000 bytes count as 2 sectors of 2048.
    return got / kPackSize;
}

// Repeats until the whole block is out, since write may take only part of it. A size of 0 succeeds
// without a call, which JoinMusicVobs needs when no sectors are pending.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int SizeInSectors(int fd, uint64_t* sectors) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return Fail(MUX_ERR_FILE_SIZE);
    *sectors = static_cast<uint64_t>(st.st_size) / kPackSize;
    return 1;
}

// The PCI and the DSI each hold the pack's sector number, and the two must agree.
void SetLbn(uint8_t* sector, uint32_t lbn) {
    plat::PutBe32(sector + kPciLbn, lbn);
    plat::PutBe32(sector + kDsiLbn, lbn);
}

}  // namespace

int AppendVob(LPCWSTR target, LPCWSTR source) {
    State().error = 0;
    if (!target || !source) return Fail(MUX_ERR_FILE_OPEN);
    Fd out, in;
    if (!out.Open(target, O_WRONLY) || !in.Open(source, O_RDONLY)) return Fail(MUX_ERR_FILE_OPEN);
    uint64_t offset = 0;
    if (!SizeInSectors(out.Get(), &offset)) return 0;
    // Appended sectors follow the target's whole sectors.
    if (::lseek(out.Get(), static_cast<off_t>(offset * kPackSize), SEEK_SET) < 0) return Fail(MUX_ERR_SEEK);
    std::vector<uint8_t> buffer(kCopyBuffer);
    for (;;) {
        const size_t sectors = ReadSectors(in.Get(), buffer.data(), buffer.size());
        if (sectors == 0) break;
        for (size_t i = 0; i < sectors; ++i) {
            uint8_t* s = buffer.data() + i * kPackSize;
            if (IsNavigationPack(s)) {
                // The offset is added to the number already there: behind a target of 1000
                // sectors, source sector 0 becomes 1000 and sector 15 becomes 1015. Addresses
                // counted from the pack itself stay valid and are left alone.
                plat::PutBe32(s + kPciLbn, plat::GetBe32(s + kPciLbn) + static_cast<uint32_t>(offset));
                plat::PutBe32(s + kDsiLbn, plat::GetBe32(s + kDsiLbn) + static_cast<uint32_t>(offset));
            }
        }
        if (!WriteAll(out.Get(), buffer.data(), sectors * kPackSize)) return Fail(MUX_ERR_WRITE);
        if (sectors * kPackSize < buffer.size()) break;
    }
    return 1;
}

// Extends the first file in place and opens a new part whenever the next VOBU would pass the
// limit. `count` is the number of input names going in and the number of parts coming out.
int JoinMusicVobs(WCHAR (*names)[MAX_PATH], int* count) {
    State().error = 0;
    if (!names || !count || *count < 1) return Fail(MUX_ERR_FILE_OPEN);
    const std::wstring first = names[0];
    std::vector<std::wstring> made;
    // Deletes only the parts created here. The first file is the caller's and is not in `made`.
    auto failed = [&](int code) {
        Fail(code);
        for (const auto& p : made) vts::DeleteMediaFile(p.c_str());
        return 0;
    };

    Fd part;
    if (!part.Open(first, O_RDWR)) return failed(MUX_ERR_FILE_OPEN);
    std::vector<uint8_t> buffer(kCopyBuffer);
    // pread leaves the file position alone; the lseek below sets it for the appending. The first
    // sector supplies the number from which the renumbering starts.
    if (::pread(part.Get(), buffer.data(), kPackSize, 0) != kPackSize) return failed(MUX_ERR_READ);
    uint64_t sectors = 0;
    if (!SizeInSectors(part.Get(), &sectors)) return failed(MUX_ERR_FILE_SIZE);
    // With a first sector numbered 0 and 500 sectors in the file, the next sector gets 500. The
    // count then runs on through all files and parts and does not restart with a new part.
    uint32_t lbn = static_cast<uint32_t>(plat::GetBe32(buffer.data() + kPciLbn) + sectors);
    uint64_t partBytes = sectors * kPackSize;
    if (::lseek(part.Get(), static_cast<off_t>(partBytes), SEEK_SET) < 0) return failed(MUX_ERR_SEEK);

    const size_t slash = first.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"." : first.substr(0, slash + 1);
    for (int f = 1; f < *count; ++f) {
        Fd in;
        if (!in.Open(names[f], O_RDONLY)) return failed(MUX_ERR_FILE_OPEN);
        for (;;) {
            const size_t got = ReadSectors(in.Get(), buffer.data(), buffer.size());
            if (got == 0) break;
            // Invariant: the sectors from i - pending up to i are counted in partBytes but not yet
            // written.
            size_t pending = 0;  // sectors of the buffer not yet written
            for (size_t i = 0; i < got; ++i) {
                uint8_t* s = buffer.data() + i * kPackSize;
                if (IsNavigationPack(s)) {
                    // The running number replaces the old one, so a source file's own numbering
                    // does not matter here, unlike in AppendVob.
                    SetLbn(s, lbn);
                    // The size is looked at only on navigation packs, so a part can end only where
                    // a VOBU begins and no VOBU is split between two files.
                    const uint64_t vobu = static_cast<uint64_t>(plat::GetBe32(s + kDsiVobuEa) & 0xFFFF) * kPackSize;
                    if (partBytes + vobu > kMusicPartLimit) {
                        // The VOBU would not fit: the part ends here and a new one begins.
                        if (!WriteAll(part.Get(), buffer.data() + (i - pending) * kPackSize, pending * kPackSize))
                            return failed(MUX_ERR_WRITE);
                        // The sectors before this pack went to the old part, so the pack itself
                        // becomes the first pending sector of the new one.
                        pending = 0;
                        wchar_t name[MAX_PATH + 1];
                        if (GetTempFileNameW(folder.c_str(), L"SUB", 0, name) == 0) return failed(MUX_ERR_OTHER);
                        // Recorded before the open, so that a failed open still removes the file
                        // the name may already stand for.
                        made.push_back(name);
                        if (!part.Open(name, O_WRONLY | O_CREAT | O_TRUNC)) return failed(MUX_ERR_FILE_OPEN);
                        partBytes = 0;
                    }
                }
                ++pending;
                partBytes += kPackSize;
                ++lbn;
            }
            // Writes what follows the last split. With 512 sectors read and a split at sector 200,
            // pending is 312 and the write starts at sector 200.
            if (!WriteAll(part.Get(), buffer.data() + (got - pending) * kPackSize, pending * kPackSize))
                return failed(MUX_ERR_WRITE);
            if (got * kPackSize < buffer.size()) break;
        }
    }
    // The new parts' names go where the joined files' names stood; there is no room beyond.
    if (made.size() + 1 > static_cast<size_t>(*count)) return failed(MUX_ERR_OTHER);
    for (size_t i = 0; i < made.size(); ++i) {
        // wcsncpy adds no terminator when the name fills the space, hence the explicit zero in the
        // last element.
        std::wcsncpy(names[i + 1], made[i].c_str(), MAX_PATH - 1);
        names[i + 1][MAX_PATH - 1] = 0;
    }
    *count = static_cast<int>(made.size()) + 1;
    return 1;
}
