/*
 * Stores fonts and text styles in a project archive and reads them back, beside two small helpers
 * for remaining input and file names. The values carry no tags, so reader and writer must keep one
 * order: five numbers, eight bytes, the face name, then for a style the colour, shadow and
 * alignment. The writer emits 16-bit face characters, which the reader expects for format 9 alone;
 * for other formats it reads single bytes in the ANSI code page.
 */
#include "app/model/archive_util.h"

#include <cstring>
#include <string>

#include "platform/base/codepage.h"
#include "platform/kernel/archive.h"

void WriteArchiveFont(CArchive& ar, const LOGFONTW& f) {
    ar << static_cast<LONG>(f.lfHeight) << static_cast<LONG>(f.lfWidth) << static_cast<LONG>(f.lfEscapement)
       << static_cast<LONG>(f.lfOrientation) << static_cast<LONG>(f.lfWeight);
    const BYTE b[8] = {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet,
                       f.lfOutPrecision, f.lfClipPrecision, f.lfQuality, f.lfPitchAndFamily};
    ar.Write(b, 8);
    // A character beyond 16 bits becomes a question mark; a plain cast would turn 0x1F600 into
    // 0xF600, a different character.
    for (int i = 0; i < LF_FACESIZE; ++i) ar << static_cast<WORD>(f.lfFaceName[i] > 0xFFFF ? '?' : f.lfFaceName[i]);
}

namespace {
// The largest font height or width a stored font may ask for: texts stand on a 640 × 480
// canvas, and each size realised keeps its glyph pictures.
constexpr LONG kMaxFontSize = 480;
}  // namespace

void ReadArchiveFont(CArchive& ar, ProjectFormatCode format, LOGFONTW& f, bool dropVerticalMark) {
    f = LOGFONTW{};
    LONG v[5];
    for (LONG& x : v) ar >> x;
    // Only height and width are bounded, in both signs: -480 and 480 pass, 481 throws and leaves f
    // cleared.
    for (int i = 0; i < 2; ++i)
        if (v[i] < -kMaxFontSize || v[i] > kMaxFontSize) AfxThrowArchiveException(CArchiveException::badIndex);
    f.lfHeight = v[0];
    f.lfWidth = v[1];
    f.lfEscapement = v[2];
    f.lfOrientation = v[3];
    f.lfWeight = v[4];
    BYTE b[8];
    if (ar.Read(b, 8) != 8) AfxThrowArchiveException(CArchiveException::endOfFile);
    f.lfItalic = b[0];
    f.lfUnderline = b[1];
    f.lfStrikeOut = b[2];
    f.lfCharSet = b[3];
    f.lfOutPrecision = b[4];
    f.lfClipPrecision = b[5];
    f.lfQuality = b[6];
    f.lfPitchAndFamily = b[7];
    std::wstring face;
    if (format == 9) {
        for (int i = 0; i < LF_FACESIZE; ++i) {
            WORD c = 0;
            ar >> c;
            face.push_back(static_cast<wchar_t>(c));
        }
    } else {
        // The extra zero byte ends the string even when all LF_FACESIZE bytes are in use.
        char raw[LF_FACESIZE + 1] = {};
        if (ar.Read(raw, LF_FACESIZE) != LF_FACESIZE) AfxThrowArchiveException(CArchiveException::endOfFile);
        face = plat::AnsiToWide(std::string_view(raw, std::strlen(raw)));
    }
    face.resize(std::wcslen(face.c_str()));
    size_t skip = 0;
    if (dropVerticalMark)
        while (skip < face.size() && face[skip] == L'@') ++skip;
    face = face.substr(skip);
    // At most LF_FACESIZE - 1 characters are copied, so the zero left from clearing f still ends
    // the name.
    for (size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i) f.lfFaceName[i] = face[i];
}

void WriteArchiveTextStyle(CArchive& ar, const LOGFONTW& font, COLORREF colour, int shadow, int alignment) {
    WriteArchiveFont(ar, font);
    ar << static_cast<DWORD>(colour) << static_cast<LONG>(shadow) << static_cast<LONG>(alignment);
}

void ReadArchiveTextStyle(CArchive& ar, ProjectFormatCode format, DVDTEXTINFO& style, bool dropVerticalMark) {
    ReadArchiveFont(ar, format, style.font, dropVerticalMark);
    DWORD colour = 0;
    ar >> colour >> style.shadow >> style.alignment;
    style.colour = colour;
}

void ApplyArchiveTextStyle(CDVDText* t, const DVDTEXTINFO& s) {
    if (!t) return;
    t->SetAttributes(s.font, FALSE);
    t->SetColor(s.colour, FALSE);
    t->SetShadow(s.shadow, FALSE);
    t->SetAlignment(s.alignment, FALSE);
}

// Gives an upper bound, not an exact count: the file position may already be past bytes the
// archive has buffered but not handed out, and the added 65536 covers them. At the end of the file
// the result is therefore 65536, not 0.
ULONGLONG ArchiveBytesLeft(CArchive& ar) {
    CFile* file = ar.GetFile();
    if (!file) return 0;
    const ULONGLONG length = file->GetLength(), position = file->GetPosition();
    // The archive reads ahead at most its buffer (4096 bytes by default).
    return (length > position ? length - position : 0) + 65536;
}

// The dot names are compared whole, so "a..b" passes, while "C:x" fails on its colon.
bool IsBareFileName(const CString& name) {
    if (name == L"." || name == L"..") return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const wchar_t c = name[i];
        if (c == L'\\' || c == L'/' || c == L':') return false;
    }
    return true;
}
