// Small pieces of the project archive that pages and titles share: caption fonts and text
// styles in their stored forms, and a bound on what is left to read.
#pragma once

#include "app/model/decoration.h"
#include "app/model/item.h"
#include "platform/gui/gdi/gdi.h"

// A font as 92 bytes: five 32-bit values, eight bytes, 32 UTF-16 units of face name.
void WriteArchiveFont(CArchive& archive, const LOGFONTW& font);
// Format 9 reads the 92-byte form; older formats a 60-byte form (the same 28 bytes, then a
// 32-byte face name in the ANSI code page). With dropVerticalMark, leading '@' marks of a
// vertical face are taken off the name. A height or width beyond 480 pixels either way is a
// damaged record (a CArchiveException).
void ReadArchiveFont(CArchive& archive, ProjectFormatCode format, LOGFONTW& font, bool dropVerticalMark = false);
// A text style: the font, then the colour, shadow and alignment as 32-bit values.
void WriteArchiveTextStyle(CArchive& archive, const LOGFONTW& font, COLORREF colour, int shadow, int alignment);
// Reads the font, colour, shadow and alignment of a text style; the style's text and kind stay.
void ReadArchiveTextStyle(CArchive& archive, ProjectFormatCode format, DVDTEXTINFO& style,
                          bool dropVerticalMark = false);
// Gives a page's text (if any) a read style's font, colour, shadow and alignment, not redrawn.
void ApplyArchiveTextStyle(CDVDText* text, const DVDTEXTINFO& style);
// An upper bound of the bytes a loading archive can still deliver (the file's rest and the
// archive's buffer); counts read from a file are checked against it.
ULONGLONG ArchiveBytesLeft(CArchive& archive);
// True for an empty name or a bare file name: no folder separator, drive colon or dot
// folder. Files a project stores in its own folders are named so; anything else read from
// a project file would reach outside them.
bool IsBareFileName(const CString& name);
