#include "platform/base/handles.h"

#include <mutex>
#include <vector>

namespace plat {
namespace {

// Handle values are (slot + 1) * 4, as Windows hands out multiples of four. Freed slots
// are reused only after the rest of the table, which keeps a stale handle from naming a
// new object straight away.
struct HandleTable {
    std::mutex lock;
    std::vector<std::shared_ptr<KernelObject>> slots;
    std::vector<size_t> freeSlots;
    size_t nextFresh = 0;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // never destroyed: used until exit
    return *table;
}

constexpr size_t kMaxHandles = 1u << 20;

bool SlotOf(HANDLE handle, size_t& slot) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || (value & 3) != 0 || handle == INVALID_HANDLE_VALUE) return false;
    slot = value / 4 - 1;
    return true;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    size_t slot;
    if (t.nextFresh < kMaxHandles) {
        slot = t.nextFresh++;
        if (slot >= t.slots.size()) t.slots.resize(slot + 1);
    } else if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    t.slots[slot] = std::move(object);
    return reinterpret_cast<HANDLE>((slot + 1) * 4);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    size_t slot;
    if (SlotOf(handle, slot)) {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        if (slot < t.slots.size() && t.slots[slot]) return t.slots[slot];
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL CloseKernelHandle(HANDLE handle) {
    size_t slot;
    std::shared_ptr<KernelObject> object;
    if (SlotOf(handle, slot)) {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        if (slot < t.slots.size() && t.slots[slot]) {
            object = std::move(t.slots[slot]);
            t.slots[slot].reset();
            t.freeSlots.push_back(slot);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->OnHandleClosed();
    return TRUE;  // the object is destroyed here unless someone else holds it
}

bool SignalHandle(HANDLE handle) {
    auto object = LookupHandle(handle);
    return object && object->Signal();
}

}  // namespace plat

BOOL CloseHandle(HANDLE handle) { return plat::CloseKernelHandle(handle); }
