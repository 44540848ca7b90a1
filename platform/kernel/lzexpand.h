// The LZ file functions: reading files in the compressed-file format of the system's
// "compress" tool (signature "SZDD"). A file without the signature reads as it is.
//
// The format: a 14-byte header ("SZDD", 0x88 0xF0 0x27 0x33, the method 'A', the missing last
// letter of the original name, the 32-bit expanded length), then LZSS data: a flag byte whose
// bits, lowest first, say for each of the next eight items whether it is a literal byte (1)
// or a 2-byte back reference (0: position = low byte | high nibble of the second byte << 8,
// length = low nibble + 3) into a 4,096-byte window that starts filled with spaces and is
// written from position 4,080.
#pragma once

#include "platform/base/types.h"

// Results below 0 are errors.
#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_GLOBLOCK (-6)
#define LZERROR_BADVALUE (-7)
#define LZERROR_UNKNOWNALG (-8)

#ifndef OF_READ
#define OF_READ 0x0000
#endif

// Opens a file for reading through the LZ functions; only OF_READ is supported (other styles
// give LZERROR_BADVALUE). `reOpen` may be null and is not filled. Returns a handle (>= 0) for
// LZRead and LZClose, or an LZERROR_ code.
INT LZOpenFileA(LPCSTR fileName, void* reOpen, WORD style);
// Reads up to `count` expanded bytes. Returns the number read (0 at the end, fewer when the
// compressed data ends early) or an LZERROR_ code (LZERROR_BADINHANDLE for an unknown handle,
// LZERROR_BADVALUE for a negative count or null buffer, LZERROR_UNKNOWNALG for a method
// other than 'A').
INT LZRead(INT file, LPSTR buffer, INT count);
// Closes a handle from LZOpenFileA.
void LZClose(INT file);
