// Writers of project-archive pieces shared by the model tests and the fuzz seed program:
// whole archive files, the older formats' fonts and first-generation body, and short WAV
// tones. Free of the test framework, so the seed program can use them too.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/kernel/archive.h"

namespace modeltest {

// Stores through `fn` into the file at `p`.
inline void WriteArchiveFile(const std::filesystem::path& p, const std::function<void(CArchive&)>& fn) {
    CFile file(CString(p.wstring().c_str()), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    fn(ar);
    ar.Close();
}

// The 60-byte font of the older formats: height, width, escapement, orientation and weight,
// eight flag bytes, a 32-byte face name in the ANSI code page.
inline void WriteOldFont(CArchive& ar, const char* face, LONG height = -16, LONG width = 0) {
    for (LONG v : {height, width, LONG(0), LONG(0), LONG(400)}) ar << v;
    const BYTE flags[8] = {};
    ar.Write(flags, 8);
    char name[32] = {};
    std::strncpy(name, face, 31);
    ar.Write(name, 32);
}

// A first-generation project body after its header: one root page without buttons, its
// caption and button fonts, no music and no further pages.
inline void WriteOldBody(CArchive& ar) {
    ar << CString(L"Old") << CString(L"") << CString(L"") << LONG(1);
    for (int i = 0; i < 8; ++i) ar << LONG(0);
    ar << LONG(0) << LONG(0);  // no opening movie; the root's kind
    ar << LONG(0) << LONG(0) << LONG(0) << LONG(0) << CString(L"") << LONG(0) << CString(L"");
    ar << LONG(1) << CString(L"Caption") << LONG(0) << CString(L"");
    WriteOldFont(ar, "Gothic");
    ar << DWORD(1) << LONG(0) << LONG(0);
    WriteOldFont(ar, "Mincho");
    ar << DWORD(2) << LONG(0) << LONG(0);
    ar << LONG(0) << CString(L"") << LONG(0) << LONG(0);  // music
    ar << LONG(0) << LONG(0);                             // no more pages
}

// An imported (.dap) file's menu record: kind and flag, title twice, a picture that is not
// there, both fonts with colours, the shadow values when `shadows`, music, then the count of
// child records that follow.
inline void WriteDapPage(CArchive& ar, const wchar_t* title, int children, bool shadows = true) {
    ar << LONG(4) << LONG(1) << CString(title) << CString(title) << CString(L"none.bmp") << CString(L"");
    WriteOldFont(ar, "@@Gothic");
    ar << DWORD(0xFF);
    WriteOldFont(ar, "Mincho");
    ar << DWORD(0xFF00);
    if (shadows) ar << LONG(0) << LONG(1);
    ar << LONG(1) << CString(L"a.wav");
    ar << LONG(children);
}

// A 48 kHz 16-bit stereo WAV file of a square tone: `frames` frames at ±`level`, changing
// sign every `halfPeriod` frames.
inline void WriteToneWav(const std::filesystem::path& p, uint32_t frames, uint32_t halfPeriod, int16_t level) {
    const uint32_t bytes = frames * 4;
    std::ofstream out(p, std::ios::binary);
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    out.write("RIFF", 4);
    put(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4), put(1, 2), put(2, 2), put(48000, 4), put(192000, 4), put(4, 2), put(16, 2);
    out.write("data", 4);
    put(bytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t v = static_cast<uint16_t>((i / halfPeriod) % 2 ? level : -level);
        put(v | (v << 16), 4);
    }
}

}  // namespace modeltest
