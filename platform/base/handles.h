// The process handle table. Every kernel object the platform layer hands out (files,
// events, mutexes, threads, pipes, mappings, ...) is a KernelObject held by the table;
// a HANDLE is a small non-null value that indexes it. Looking up a closed or foreign
// handle fails with ERROR_INVALID_HANDLE instead of touching freed memory.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/base/errors.h"

namespace plat {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Called when a handle to this object is closed (the object may still be referenced
    // by other handles or by threads that are using it).
    virtual void OnHandleClosed() {}
    // Sets the object to the signalled state. Events override this; I/O that completes
    // with an OVERLAPPED record sets the record's hEvent through it. Objects that cannot
    // be signalled this way return false.
    virtual bool Signal() { return false; }
};

// Signals the object behind a handle (see KernelObject::Signal); false for a bad handle or
// an object that cannot be signalled.
bool SignalHandle(HANDLE handle);

// Adds an object to the table and returns its new handle (never NULL or
// INVALID_HANDLE_VALUE). Returns NULL with ERROR_NOT_ENOUGH_MEMORY on exhaustion.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// The object behind a handle if it has the wanted type, else null with ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// Removes a handle from the table; the object lives on while anything else holds it.
BOOL CloseKernelHandle(HANDLE handle);

// How many slots the table has made (open handles and freed slots waiting to be reused).
size_t HandleTableSlots();

}  // namespace plat

BOOL CloseHandle(HANDLE handle);
