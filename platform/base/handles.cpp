#include "platform/base/handles.h"

#include <deque>
#include <mutex>
#include <vector>

namespace plat {
namespace {

// Handle values are multiples of four below 2^31, as Windows hands them out: bits 2 to 22
// hold the slot + 1, bits 23 to 30 the slot's generation, which moves on each time the
// slot is freed. A freed slot waits behind kReuseDelay other freed slots before it is
// taken again, and then names its new object under another generation: a stale handle
// fails instead of naming a new object, until the same slot has come round 256 times.
//
// Bound: the table holds at most the most handles ever open at once + kReuseDelay + 1
// slots (never more than kMaxHandles), 24 bytes each, plus 4 bytes per waiting freed
// slot; a process that opens and closes handles without end (a service accepting
// connections) stays at that size instead of growing until the slots run out.
constexpr size_t kMaxHandles = 1u << 20;
constexpr size_t kReuseDelay = 4096;
constexpr unsigned kSlotShift = 2;
constexpr unsigned kGenerationShift = 23;
constexpr uintptr_t kSlotMask = (uintptr_t{1} << (kGenerationShift - kSlotShift)) - 1;
static_assert(kMaxHandles <= kSlotMask, "slot + 1 fits below the generation bits");

struct Slot {
    std::shared_ptr<KernelObject> object;
    uint8_t generation = 0;
};

struct HandleTable {
    std::mutex lock;
    std::vector<Slot> slots;
    std::deque<uint32_t> freed;  // oldest first
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // never destroyed: used until exit
    return *table;
}

HANDLE ValueOf(size_t slot, uint8_t generation) {
    return reinterpret_cast<HANDLE>((uintptr_t{generation} << kGenerationShift) |
                                    (static_cast<uintptr_t>(slot + 1) << kSlotShift));
}

// The slot a handle names, when its generation is the slot's present one (under the lock).
Slot* SlotOf(HandleTable& t, HANDLE handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if ((value & 3) != 0 || (value >> 31) != 0) return nullptr;
    const uintptr_t index = (value >> kSlotShift) & kSlotMask;
    if (index == 0 || index > t.slots.size()) return nullptr;
    Slot& slot = t.slots[index - 1];
    if (!slot.object || slot.generation != static_cast<uint8_t>(value >> kGenerationShift)) return nullptr;
    return &slot;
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
    if (!t.freed.empty() && (t.freed.size() > kReuseDelay || t.slots.size() >= kMaxHandles)) {
        slot = t.freed.front();
        t.freed.pop_front();
    } else if (t.slots.size() < kMaxHandles) {
        slot = t.slots.size();
        t.slots.emplace_back();
    } else {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    t.slots[slot].object = std::move(object);
    return ValueOf(slot, t.slots[slot].generation);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& t = Table();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        if (Slot* slot = SlotOf(t, handle)) return slot->object;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL CloseKernelHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        if (Slot* slot = SlotOf(t, handle)) {
            object = std::move(slot->object);
            slot->object.reset();
            ++slot->generation;
            t.freed.push_back(static_cast<uint32_t>(slot - t.slots.data()));
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->OnHandleClosed();
    return TRUE;  // the object is destroyed here unless someone else holds it
}

size_t HandleTableSlots() {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.slots.size();
}

bool SignalHandle(HANDLE handle) {
    auto object = LookupHandle(handle);
    return object && object->Signal();
}

}  // namespace plat

BOOL CloseHandle(HANDLE handle) { return plat::CloseKernelHandle(handle); }
