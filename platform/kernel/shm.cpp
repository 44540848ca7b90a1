// File mappings (see shm.h).
#include "platform/kernel/shm.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/kernel/sync_internal.h"

namespace plat {
namespace {

constexpr uint64_t kGranularity = 65536;

class Section : public KernelObject {
public:
    std::unique_ptr<NamedShm> named;  // named sections
    int fd = -1;                      // unnamed sections (memfd)
    uint64_t size = 0;
    bool writable = true;
    ~Section() override {
        if (fd >= 0) ::close(fd);
    }
    int Descriptor() const { return named ? named->fd() : fd; }
};

struct View {
    void* mapBase;  // page-aligned start of the mapping
    size_t mapLength;
    std::shared_ptr<Section> section;  // views keep their section (and its name) alive
};

std::mutex g_viewsLock;
std::map<uintptr_t, View>& Views() {
    static auto* views = new std::map<uintptr_t, View>;
    return *views;
}

}  // namespace
}  // namespace plat

using namespace plat;

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(file ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint64_t size = (uint64_t(maximumSizeHigh) << 32) | maximumSizeLow;
    DWORD page = protect & 0xFF;
    if (size == 0 || (page != PAGE_READWRITE && page != PAGE_READONLY && page != PAGE_WRITECOPY &&
                      page != PAGE_EXECUTE_READWRITE && page != PAGE_EXECUTE_READ)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto section = std::make_shared<Section>();
    section->writable = page == PAGE_READWRITE || page == PAGE_EXECUTE_READWRITE || page == PAGE_WRITECOPY;
    DWORD error = ERROR_SUCCESS;
    if (name && *name) {
        bool created = false;
        section->named = NamedShm::Open(SharedObjectPath("sec", EncodeObjectName(name, false)), size, false,
                                        created, nullptr, nullptr);
        if (!section->named) return nullptr;
        section->size = section->named->size();
        error = created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
    } else {
        section->fd = ::memfd_create("dvdsuite-section", MFD_CLOEXEC);
        if (section->fd < 0 || ::ftruncate(section->fd, static_cast<off_t>(size)) != 0) {
            FailFromErrno();
            return nullptr;
        }
        section->size = size;
    }
    HANDLE h = InsertHandle(section);
    if (!h) return nullptr;
    SetLastError(error);
    return h;
}

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
    if (!name) return CreateFileMappingW(file, sa, protect, maximumSizeHigh, maximumSizeLow, nullptr);
    return CreateFileMappingW(file, sa, protect, maximumSizeHigh, maximumSizeLow, NarrowToWide(name).c_str());
}

HANDLE OpenFileMappingW(DWORD access, BOOL, LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto section = std::make_shared<Section>();
    bool created = false;
    section->named = NamedShm::Open(SharedObjectPath("sec", EncodeObjectName(name, false)), 0, true, created,
                                    nullptr, nullptr);
    if (!section->named) return nullptr;
    section->size = section->named->size();
    section->writable = (access & FILE_MAP_WRITE) != 0 || access == FILE_MAP_ALL_ACCESS;
    HANDLE h = InsertHandle(section);
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) {
    if (!name) return OpenFileMappingW(access, inherit, nullptr);
    return OpenFileMappingW(access, inherit, NarrowToWide(name).c_str());
}

LPVOID MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                       LPVOID baseAddress) {
    auto section = LookupHandleAs<Section>(mapping);
    if (!section) return nullptr;
    if (baseAddress) {
        SetLastError(ERROR_INVALID_ADDRESS);  // fixed addresses are not offered
        return nullptr;
    }
    uint64_t offset = (uint64_t(offsetHigh) << 32) | offsetLow;
    if (offset % kGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= section->size || (bytes != 0 && bytes > section->size - offset)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const bool write = (access & FILE_MAP_WRITE) != 0 || access == FILE_MAP_ALL_ACCESS;
    const bool copy = (access & FILE_MAP_COPY) != 0 && !write;
    if (write && !section->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    size_t length = bytes ? bytes : static_cast<size_t>(section->size - offset);
    int prot = PROT_READ | ((write || copy) ? PROT_WRITE : 0);
    void* base = ::mmap(nullptr, length, prot, copy ? MAP_PRIVATE : MAP_SHARED, section->Descriptor(),
                        static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        FailFromErrno();
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_viewsLock);
    Views()[reinterpret_cast<uintptr_t>(base)] = View{base, length, section};
    return base;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    return MapViewOfFileEx(mapping, access, offsetHigh, offsetLow, bytes, nullptr);
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    std::shared_ptr<Section> section;  // released after the lock
    std::lock_guard<std::mutex> g(g_viewsLock);
    auto& views = Views();
    auto it = views.find(reinterpret_cast<uintptr_t>(baseAddress));
    if (it == views.end()) return Fail(ERROR_INVALID_ADDRESS);
    ::munmap(it->second.mapBase, it->second.mapLength);
    section = std::move(it->second.section);
    views.erase(it);
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T) {
    std::lock_guard<std::mutex> g(g_viewsLock);
    auto& views = Views();
    auto it = views.upper_bound(reinterpret_cast<uintptr_t>(baseAddress));
    if (it == views.begin()) return Fail(ERROR_INVALID_ADDRESS);
    --it;
    auto address = reinterpret_cast<uintptr_t>(baseAddress);
    if (address >= it->first + it->second.mapLength) return Fail(ERROR_INVALID_ADDRESS);
    return TRUE;  // shared memory has no backing file to write
}

namespace plat {

namespace {

// The section's descriptor and its present size; -1 with the last error set on failure.
int SectionDescriptor(HANDLE mapping, uint64_t* size, struct stat* st = nullptr) {
    auto section = LookupHandleAs<Section>(mapping);
    if (!section) return -1;
    struct stat own {};
    if (!st) st = &own;
    if (::fstat(section->Descriptor(), st) != 0) {
        FailFromErrno();
        return -1;
    }
    if (size) *size = static_cast<uint64_t>(st->st_size);
    return section->Descriptor();
}

}  // namespace

BOOL ReadFileMapping(HANDLE mapping, uint64_t offset, void* buffer, size_t bytes) {
    uint64_t size = 0;
    const int fd = SectionDescriptor(mapping, &size);
    if (fd < 0) return FALSE;
    if (offset > size || bytes > size - offset) return Fail(ERROR_HANDLE_EOF);
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd, out + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailFromErrno();
        if (n == 0) return Fail(ERROR_HANDLE_EOF);  // made smaller meanwhile
        done += static_cast<size_t>(n);
    }
    return TRUE;
}

BOOL WriteFileMapping(HANDLE mapping, uint64_t offset, const void* buffer, size_t bytes) {
    uint64_t size = 0;
    const int fd = SectionDescriptor(mapping, &size);
    if (fd < 0) return FALSE;
    if (offset > size || bytes > size - offset) return Fail(ERROR_HANDLE_EOF);
    const auto* in = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pwrite(fd, in + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? FailFromErrno() : Fail(ERROR_HANDLE_EOF);
        done += static_cast<size_t>(n);
    }
    return TRUE;
}

uint64_t FileMappingSize(HANDLE mapping) {
    uint64_t size = 0;
    return SectionDescriptor(mapping, &size) < 0 ? 0 : size;
}

BOOL GetFileMappingOwner(HANDLE mapping, uid_t* uid, gid_t* gid) {
    struct stat st {};
    if (SectionDescriptor(mapping, nullptr, &st) < 0) return FALSE;
    if (uid) *uid = st.st_uid;
    if (gid) *gid = st.st_gid;
    return TRUE;
}

}  // namespace plat
