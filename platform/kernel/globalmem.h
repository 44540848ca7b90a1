// Global memory blocks (GlobalAlloc and its family).
//
// A global block is a growable byte block: a GMEM_MOVEABLE block's handle is locked to
// reach its bytes; a GMEM_FIXED block's handle is the address of its bytes. Every module of
// the process reaches the same blocks through this one library, so a block allocated by one
// module may be freed or reallocated by another.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

// Repeating an identical typedef is allowed, so this may also come from other headers.
typedef HANDLE HGLOBAL;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE GMEM_SHARE
#define GMEM_INVALID_HANDLE 0x8000
#define GMEM_LOCKCOUNT 0x00FF
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Grows or shrinks a block (GMEM_ZEROINIT clears the added bytes); GMEM_MODIFY changes
// only the flags. Null on failure, the old block left as it was.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
// Null on success; the handle back on failure (a bad handle).
HGLOBAL GlobalFree(HGLOBAL mem);
LPVOID GlobalLock(HGLOBAL mem);
// FALSE once the lock count is back to zero (last error NO_ERROR), or for a bad handle.
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
UINT GlobalFlags(HGLOBAL mem);
// The block whose bytes start at the pointer.
HGLOBAL GlobalHandle(LPCVOID pointer);
