// Global memory blocks.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "platform/kernel/globalmem.h"

namespace {

// Sets the last error and returns a null handle or pointer, for the failure paths.
std::nullptr_t FailNull(DWORD code) {
    SetLastError(code);
    return nullptr;
}

// A block's bytes live in one allocation. A movable block's handle is its Block; a fixed
// block's handle is the address of its bytes, as on Windows, so either form of use works.
struct Block {
    UINT flags = 0;
    unsigned char* data = nullptr;
    size_t size = 0, capacity = 0;
    int locks = 0;
    bool Fixed() const { return !(flags & GMEM_MOVEABLE); }
};

std::recursive_mutex g_memLock;
std::set<Block*>& Movable() {
    static std::set<Block*> s;
    return s;
}
std::map<void*, Block*>& Fixed() {
    static std::map<void*, Block*> m;
    return m;
}

Block* Find(HGLOBAL h) {
    if (!h) return nullptr;
    auto* b = static_cast<Block*>(h);
    if (Movable().count(b)) return b;
    auto it = Fixed().find(h);
    return it == Fixed().end() ? nullptr : it->second;
}

HGLOBAL HandleOf(Block* b) { return b->Fixed() ? static_cast<HGLOBAL>(b->data) : static_cast<HGLOBAL>(b); }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto* b = new (std::nothrow) Block();
    // Cleared whatever the flags: no stale bytes leak out. At least one byte, so every
    // block has its own address.
    unsigned char* data = b ? static_cast<unsigned char*>(std::calloc(std::max<SIZE_T>(bytes, 1), 1)) : nullptr;
    if (!data) {
        delete b;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->flags = flags & ~GMEM_ZEROINIT;
    b->data = data;
    b->size = bytes;
    b->capacity = std::max<SIZE_T>(bytes, 1);
    std::lock_guard l(g_memLock);
    if (b->Fixed()) Fixed()[b->data] = b;
    else Movable().insert(b);
    return HandleOf(b);
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) return FailNull(ERROR_INVALID_HANDLE);
    if (flags & GMEM_MODIFY) {
        b->flags = (b->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
        return mem;
    }
    if (bytes > b->capacity) {
        // A fixed block moves only when GMEM_MOVEABLE allows it; its handle changes then.
        if (b->Fixed() && !(flags & GMEM_MOVEABLE)) return FailNull(ERROR_NOT_ENOUGH_MEMORY);
        auto* data = static_cast<unsigned char*>(std::calloc(bytes, 1));
        if (!data) return FailNull(ERROR_NOT_ENOUGH_MEMORY);
        std::memcpy(data, b->data, b->size);
        if (b->Fixed()) Fixed().erase(b->data);
        std::free(b->data);
        b->data = data;
        b->capacity = bytes;
        if (b->Fixed()) Fixed()[b->data] = b;
    } else if (bytes > b->size) {
        std::memset(b->data + b->size, 0, bytes - b->size);
    }
    b->size = bytes;
    return HandleOf(b);
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    if (b->Fixed()) Fixed().erase(b->data);
    else Movable().erase(b);
    std::free(b->data);
    delete b;
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) return FailNull(ERROR_INVALID_HANDLE);
    if (!b->Fixed() && b->locks < 0xFF) ++b->locks;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (b->locks > 0) --b->locks;
    if (b->locks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    return b ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL mem) {
    std::lock_guard l(g_memLock);
    Block* b = Find(mem);
    if (!b) return GMEM_INVALID_HANDLE;
    return (b->flags & GMEM_DISCARDABLE) | static_cast<UINT>(b->locks & GMEM_LOCKCOUNT);
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    std::lock_guard l(g_memLock);
    if (!pointer) return nullptr;
    auto it = Fixed().find(const_cast<void*>(pointer));
    if (it != Fixed().end()) return it->first;
    for (Block* b : Movable())
        if (b->data == pointer) return b;
    return nullptr;
}
