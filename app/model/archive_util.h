// Small pieces of the project archive that titles share: caption fonts in their stored forms
// and a bound on what is left to read.
#pragma once

#include "app/model/item.h"
#include "platform/gui/gdi/gdi.h"

// A font as 92 bytes: five 32-bit values, eight bytes, 32 UTF-16 units of face name.
void WriteArchiveFont(CArchive& archive, const LOGFONTW& font);
// Format 9 reads the 92-byte form; older formats a 60-byte form (the same 28 bytes, then a
// 32-byte face name in the ANSI code page).
void ReadArchiveFont(CArchive& archive, ProjectFormatCode format, LOGFONTW& font);
// An upper bound of the bytes a loading archive can still deliver (the file's rest and the
// archive's buffer); counts read from a file are checked against it.
ULONGLONG ArchiveBytesLeft(CArchive& archive);
