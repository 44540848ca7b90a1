// File mappings over shared memory: CreateFileMapping with INVALID_HANDLE_VALUE (named or
// unnamed), OpenFileMapping, MapViewOfFile(Ex), UnmapViewOfFile, FlushViewOfFile.
//
// A named section is a POSIX shared-memory object in the named-object namespace of the
// settings root (see sync_named.cpp): it lives while any process holds a handle or a view
// of it, and its name is removed when the last one goes; a crashed holder does not keep
// it. Mapping a file handle is not supported here (ERROR_NOT_SUPPORTED).
#pragma once

#include "platform/base/handles.h"
#include "platform/base/types.h"

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u
#define SEC_COMMIT 0x08000000u
#define SEC_RESERVE 0x04000000u
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_EXECUTE 0x0020u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name);
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
inline HANDLE CreateFileMapping(HANDLE f, LPSECURITY_ATTRIBUTES sa, DWORD p, DWORD hi, DWORD lo, LPCSTR n) {
    return CreateFileMappingA(f, sa, p, hi, lo, n);
}
inline HANDLE CreateFileMapping(HANDLE f, LPSECURITY_ATTRIBUTES sa, DWORD p, DWORD hi, DWORD lo, LPCWSTR n) {
    return CreateFileMappingW(f, sa, p, hi, lo, n);
}
inline HANDLE CreateFileMapping(HANDLE f, LPSECURITY_ATTRIBUTES sa, DWORD p, DWORD hi, DWORD lo, std::nullptr_t) {
    return CreateFileMappingW(f, sa, p, hi, lo, nullptr);
}
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
inline HANDLE OpenFileMapping(DWORD a, BOOL i, LPCSTR n) { return OpenFileMappingA(a, i, n); }
inline HANDLE OpenFileMapping(DWORD a, BOOL i, LPCWSTR n) { return OpenFileMappingW(a, i, n); }
// The offset must be a multiple of 65,536 (ERROR_MAPPED_ALIGNMENT); a view that reaches
// past the section's size fails with ERROR_ACCESS_DENIED. Size 0 maps to the end.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
LPVOID MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                       LPVOID baseAddress);
BOOL UnmapViewOfFile(LPCVOID baseAddress);
BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytes);

#include <sys/types.h>

#include <cstdint>

namespace plat {

// A section's contents read and written through its descriptor rather than a view, for a
// reader that must not trust another process to keep the section's size: a view of a
// section that its other holder shrinks faults on access, these calls fail instead.
// `offset` + `bytes` beyond the section's present size fails with ERROR_HANDLE_EOF and
// moves nothing; a write never takes the section past the size it had when it began.
BOOL ReadFileMapping(HANDLE mapping, uint64_t offset, void* buffer, size_t bytes);
BOOL WriteFileMapping(HANDLE mapping, uint64_t offset, const void* buffer, size_t bytes);
// The section's present size (0 with the last error set on failure).
uint64_t FileMappingSize(HANDLE mapping);
// The user and group that own a section.
BOOL GetFileMappingOwner(HANDLE mapping, uid_t* uid, gid_t* gid);

}  // namespace plat
