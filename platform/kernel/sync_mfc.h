// MFC's synchronisation classes over the kernel objects: CCriticalSection, CMutex,
// CEvent, CSemaphore, CSingleLock and CMultiLock.
#pragma once

#include <vector>

#include "platform/kernel/msgqueue.h"
#include "platform/kernel/sync.h"

class CSyncObject {
public:
    explicit CSyncObject(LPCWSTR) {}
    virtual ~CSyncObject() {
        if (m_hObject) CloseHandle(m_hObject);
    }
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;
    operator HANDLE() const { return m_hObject; }
    virtual BOOL Lock(DWORD timeout = INFINITE) {
        DWORD r = WaitForSingleObject(m_hObject, timeout);
        return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    virtual BOOL Unlock() = 0;
    virtual BOOL Unlock(LONG, LPLONG = nullptr) { return TRUE; }
    HANDLE m_hObject = nullptr;
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() : CSyncObject(nullptr) { InitializeCriticalSection(&m_sect); }
    ~CCriticalSection() override { DeleteCriticalSection(&m_sect); }
    operator CRITICAL_SECTION*() { return &m_sect; }
    BOOL Lock() {
        EnterCriticalSection(&m_sect);
        return TRUE;
    }
    BOOL Lock(DWORD) override { return Lock(); }
    BOOL Unlock() override {
        LeaveCriticalSection(&m_sect);
        return TRUE;
    }
    CRITICAL_SECTION m_sect;
};

class CMutex : public CSyncObject {
public:
    explicit CMutex(BOOL initiallyOwn = FALSE, LPCWSTR name = nullptr, LPSECURITY_ATTRIBUTES sa = nullptr)
        : CSyncObject(name) {
        m_hObject = CreateMutexW(sa, initiallyOwn, name);
    }
    BOOL Unlock() override { return ReleaseMutex(m_hObject); }
};

class CEvent : public CSyncObject {
public:
    explicit CEvent(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE, LPCWSTR name = nullptr,
                    LPSECURITY_ATTRIBUTES sa = nullptr)
        : CSyncObject(name) {
        m_hObject = CreateEventW(sa, manualReset, initiallyOwn, name);
    }
    BOOL SetEvent() { return ::SetEvent(m_hObject); }
    BOOL ResetEvent() { return ::ResetEvent(m_hObject); }
    BOOL PulseEvent() { return ::PulseEvent(m_hObject); }
    BOOL Unlock() override { return TRUE; }
};

class CSemaphore : public CSyncObject {
public:
    explicit CSemaphore(LONG initialCount = 1, LONG maxCount = 1, LPCWSTR name = nullptr,
                        LPSECURITY_ATTRIBUTES sa = nullptr)
        : CSyncObject(name) {
        m_hObject = CreateSemaphoreW(sa, initialCount, maxCount, name);
    }
    BOOL Unlock() override { return Unlock(1, nullptr); }
    BOOL Unlock(LONG count, LPLONG previous = nullptr) override { return ReleaseSemaphore(m_hObject, count, previous); }
};

class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE) : m_pObject(object) {
        if (initialLock) Lock();
    }
    ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    BOOL Lock(DWORD timeout = INFINITE) {
        if (!m_pObject || m_bAcquired) return m_bAcquired;
        m_bAcquired = m_pObject->Lock(timeout);
        return m_bAcquired;
    }
    BOOL Unlock() {
        if (m_pObject && m_bAcquired) m_bAcquired = !m_pObject->Unlock();
        return !m_bAcquired;
    }
    BOOL IsLocked() const { return m_bAcquired; }

private:
    CSyncObject* m_pObject;
    BOOL m_bAcquired = FALSE;
};

class CMultiLock {
public:
    CMultiLock(CSyncObject* objects[], DWORD count, BOOL initialLock = FALSE) {
        for (DWORD i = 0; i < count; ++i) {
            m_objects.push_back(objects[i]);
            m_handles.push_back(objects[i]->m_hObject);
        }
        m_locked.assign(count, false);
        if (initialLock) Lock();
    }
    ~CMultiLock() { Unlock(); }
    CMultiLock(const CMultiLock&) = delete;
    CMultiLock& operator=(const CMultiLock&) = delete;
    // Returns what WaitForMultipleObjects or MsgWaitForMultipleObjects returned.
    DWORD Lock(DWORD timeout = INFINITE, BOOL waitForAll = TRUE, DWORD wakeMask = 0) {
        DWORD count = static_cast<DWORD>(m_handles.size());
        DWORD r = wakeMask ? MsgWaitForMultipleObjects(count, m_handles.data(), waitForAll, timeout, wakeMask)
                           : WaitForMultipleObjects(count, m_handles.data(), waitForAll, timeout);
        if (r < WAIT_OBJECT_0 + count) {
            if (waitForAll) m_locked.assign(count, true);
            else m_locked[r - WAIT_OBJECT_0] = true;
        } else if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + count) {
            if (waitForAll) m_locked.assign(count, true);
            else m_locked[r - WAIT_ABANDONED_0] = true;
        }
        return r;
    }
    BOOL Unlock() {
        for (size_t i = 0; i < m_objects.size(); ++i)
            if (m_locked[i] && m_objects[i]->Unlock()) m_locked[i] = false;
        return TRUE;
    }
    BOOL IsLocked(DWORD index) const { return index < m_locked.size() && m_locked[index]; }

private:
    std::vector<CSyncObject*> m_objects;
    std::vector<HANDLE> m_handles;
    std::vector<bool> m_locked;
};
