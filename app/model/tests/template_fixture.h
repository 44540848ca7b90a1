// Shared by the model's template tests: template folders written into the test's own folder,
// with Template.ini texts built section by section so a test can drop or change one key.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/model/template.h"
#include "app/model/template_manager.h"

namespace modeltest {

namespace fs = std::filesystem;

// The Windows path of a file-system path ("C:" is "/").
inline std::wstring Win(const fs::path& p) {
    // An absolute path gives a rooted result: "/tmp/a" becomes "C:\tmp\a". A relative "a/b" would
    // become "C:a\b", which Windows paths read as relative to the drive's current folder.
    std::wstring w = L"C:" + p.wstring();
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    return w;
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file can be read back as
    // soon as this returns. Opening it creates or truncates the file even when `bytes` is empty,
    // which is how MakeTemplate gets its empty pictures. Binary mode keeps the UTF-16 bytes and
    // CRLFs untranslated.
    std::ofstream(p, std::ios::binary) << bytes;
}

// UTF-16LE with a byte-order mark.
inline void WriteUtf16(const fs::path& p, const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    // One 16-bit unit per wchar_t, low byte first: U+30C6 is written as C6 30. Text must stay
    // within U+FFFF, as no surrogate pairs are formed.
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    WriteBytes(p, bytes);
}

inline std::string Utf8(const std::wstring& text) {
    std::string out;
    for (wchar_t w : text) {
        // Unsigned, so that the comparisons and shifts below don't depend on the sign of wchar_t.
        const auto c = static_cast<unsigned>(w);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes cover up to U+FFFF, the highest character this takes: U+30C6 becomes E3
            // 83 86.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// An INI text in the order its sections and keys were added.
class IniText {
public:
    using Keys = std::vector<std::pair<std::wstring, std::wstring>>;

    // A key already present keeps its place and takes the new value, so a section holds no key
    // twice. Names are compared with case. Returns the object so calls can be chained.
    IniText& Set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
        Keys& keys = Section(section);
        for (auto& kv : keys)
            if (kv.first == key) {
                kv.second = value;
                return *this;
            }
        keys.emplace_back(key, value);
        return *this;
    }
    IniText& Remove(const std::wstring& section, const std::wstring& key) {
        // Looking up a section that is not there adds it, so its empty header will then appear in
        // Text().
        Keys& keys = Section(section);
        for (auto it = keys.begin(); it != keys.end(); ++it)
            if (it->first == key) {
                // erase invalidates the iterator, so the loop must end here; keys are unique, so
                // nothing is left to find.
                keys.erase(it);
                break;
            }
        return *this;
    }
    // An unknown section changes nothing here, unlike in Remove.
    IniText& RemoveSection(const std::wstring& section) {
        for (auto it = sections_.begin(); it != sections_.end(); ++it)
            if (it->first == section) {
                sections_.erase(it);
                break;
            }
        return *this;
    }
    std::wstring Text() const {
        std::wstring text;
        for (const auto& [name, keys] : sections_) {
            // The header is written even for a section whose keys are all gone, so a test can tell
            // an empty section from a missing one. Names and values go out verbatim, without
            // quoting.
            text += L"[" + name + L"]\r\n";
            for (const auto& [key, value] : keys) text += key + L"=" + value + L"\r\n";
            text += L"\r\n";
        }
        return text;
    }

private:
    // Finds the section or appends an empty one. The reference points into `sections_`, and adding
    // another section may move it, so use it before the next call.
    Keys& Section(const std::wstring& name) {
        for (auto& s : sections_)
            if (s.first == name) return s.second;
        sections_.emplace_back(name, Keys{});
        return sections_.back().second;
    }
    // A vector rather than a map, to keep the order of insertion.
    std::vector<std::pair<std::wstring, Keys>> sections_;
};

// Just the colour and height vary between styles. It goes through Set, so calling it again on a
// section overwrites the style keys and leaves others, such as ContentRect, alone.
inline void AddStyle(IniText& ini, const std::wstring& section, int colour, int height) {
    ini.Set(section, L"FontColor", std::to_wstring(colour))
        .Set(section, L"FontFaceName", L"ＭＳ Ｐゴシック")
        .Set(section, L"FontHeight", std::to_wstring(height))
        .Set(section, L"FontWidth", L"0")
        .Set(section, L"FontEscapement", L"0")
        .Set(section, L"FontOrientation", L"0")
        .Set(section, L"FontWeight", L"700")
        .Set(section, L"FontItalic", L"0")
        .Set(section, L"FontUnderline", L"0")
        .Set(section, L"FontStrikeOut", L"0")
        .Set(section, L"FontCharSet", L"128")
        .Set(section, L"FontOutPrecision", L"0")
        .Set(section, L"FontClipPrecision", L"0")
        .Set(section, L"FontQuality", L"4")
        .Set(section, L"FontPitchAndFamily", L"34")
        .Set(section, L"Alignment", L"2")
        .Set(section, L"Shadow", L"1");
}

// Row r of layout `n`: r points, point c at (n * 1000 + r * 10 + c, n).
inline std::wstring RowValue(int n, int r) {
    // RowValue(2, 3) gives "2030,2,2031,2,2032,2". Up to row 10 the x values within a layout are
    // distinct; past that they can meet, as point 10 of row 11 and point 0 of row 12 are both at n
    // * 1000 + 120.
    std::wstring value;
    for (int c = 0; c < r; ++c) {
        if (c) value += L",";
        value += std::to_wstring(n * 1000 + r * 10 + c) + L"," + std::to_wstring(n);
    }
    return value;
}

// [ButtonInfo<n>] (or [ButtonInfo] for n = 0) with `rows` rows; the points carry n.
inline void AddButtonInfo(IniText& ini, int n, int rows) {
    const std::wstring section = n ? L"ButtonInfo" + std::to_wstring(n) : L"ButtonInfo";
    ini.Set(section, L"MenuTitlePos", std::to_wstring(300 + n) + L",60")
        .Set(section, L"ButtonTitlePos", L"64," + std::to_wstring(100 + n))
        .Set(section, L"MenuTitleBasePos", std::to_wstring(n % 9))
        .Set(section, L"ButtonTitleBasePos", L"3");
    for (int r = 1; r <= rows; ++r) {
        wchar_t key[16];
        // Two digits with a leading zero: ButtonPos_01 to ButtonPos_16 for sixteen rows. The
        // buffer has room for the ten-character prefix, five digits and the terminator.
        swprintf(key, 16, L"ButtonPos_%02d", r);
        ini.Set(section, key, RowValue(n, r));
    }
    ini.Set(section, L"ReturnPos", std::to_wstring(500 + n) + L",400");
}

// A complete definition of each type.
inline IniText BaseIni(int type, int index, int patterns) {
    IniText ini;
    ini.Set(L"Template", L"Name", L"テンプレート" + std::to_wstring(index))
        .Set(L"Template", L"Version", L"1.5")
        .Set(L"Template", L"Index", std::to_wstring(index))
        .Set(L"General", L"SelectColor", L"255,0,0,128")
        .Set(L"General", L"ActionColor", L"0,255,0,255");
    // `patterns` counts for menu templates alone; other types ignore it.
    if (type == TEMPLATE_TYPE_MENU)
        ini.Set(L"General", L"Pattern_num", std::to_wstring(patterns)).Set(L"General", L"MovieMenu", L"1");
    AddStyle(ini, L"MenuTitle", 16777215, -32);
    AddStyle(ini, L"ButtonTitle", 255, -18);
    ini.Set(L"ButtonTitle", L"ContentRect", L"8,8,120,88");
    if (type == TEMPLATE_TYPE_MUSIC) {
        AddStyle(ini, L"MusicName", 65280, -28);
        AddStyle(ini, L"OtherText", 16711680, -20);
        // Music templates have one unnumbered layout; with n = 0 its points have y = 0 and x
        // starting at 10.
        AddButtonInfo(ini, 0, 16);
        // The four base positions differ (4 to 7), so a value read from the wrong key shows up in
        // a test.
        ini.Set(L"MusicButtonInfo", L"MusicNamePos", L"320,150")
            .Set(L"MusicButtonInfo", L"MusicNameBaseTextPos", L"4")
            .Set(L"MusicButtonInfo", L"ArtistNamePos", L"320,200")
            .Set(L"MusicButtonInfo", L"ArtistNameBaseTextPos", L"5")
            .Set(L"MusicButtonInfo", L"MusicLengthPos", L"320,250")
            .Set(L"MusicButtonInfo", L"MusicLengthBaseTextPos", L"6")
            .Set(L"MusicButtonInfo", L"MemoPos", L"320,320")
            .Set(L"MusicButtonInfo", L"MemoBaseTextPos", L"7")
            .Set(L"MusicButtonInfo", L"LeftArrowPos", L"64,396")
            .Set(L"MusicButtonInfo", L"RightArrowPos", L"480,396")
            .Set(L"MusicButtonInfo", L"ReturnPos", L"536,396");
    }
    if (type == TEMPLATE_TYPE_MENU)
        for (int n = 1; n <= patterns; ++n) AddButtonInfo(ini, n, 6);
    return ini;
}

inline const std::vector<std::wstring>& RequiredPictures() {
    static const std::vector<std::wstring> names = {
        L"Frame.bmp",  L"FrameMask.bmp",  L"ShapeMask.bmp",        L"SelectMask.bmp", L"Background.bmp",
        L"Return.bmp", L"ReturnMask.bmp", L"ReturnSelectMask.bmp", L"IconMiddle.bmp"};
    return names;
}
inline const std::vector<std::wstring>& MusicPictures() {
    static const std::vector<std::wstring> names = {
        L"EntryReturn.bmp", L"EntryReturnMask.bmp", L"EntryReturnSelectMask.bmp",
        L"LeftArrow.bmp",   L"LeftArrowMask.bmp",   L"LeftArrowSelectMask.bmp",
        L"RightArrow.bmp",  L"RightArrowMask.bmp",  L"RightArrowSelectMask.bmp"};
    return names;
}

// A fresh folder per test under the test's own root.
class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // DVDSUITE_TEST_ROOT must be set, since a path cannot be built from a null pointer. The
        // folder is named after the test without its suite, so tests of the same name share one
        // and must not run at the same time.
        root_ = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an interrupted earlier run may have left.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        // The root is handed to the class, not to a member of this fixture, so it would outlast
        // the test; this comes before the folder goes.
        CTemplateManager::SetTemplateRoot(nullptr);
        std::error_code ec;
        // The error_code form does not throw, so a failed clean-up does not fail the test.
        fs::remove_all(root_, ec);
    }

    // A template folder with every picture of its type (empty files: only their presence is
    // tested), Pattern1..patterns pictures and `ini` as UTF-16 Template.ini.
    fs::path MakeTemplate(const fs::path& dir, int type, const IniText& ini, int patterns) {
        // An existing folder is kept and its files of the same names are overwritten; other files
        // in it stay.
        fs::create_directories(dir);
        for (const auto& name : RequiredPictures()) WriteBytes(dir / name, "");
        if (type == TEMPLATE_TYPE_MUSIC)
            for (const auto& name : MusicPictures()) WriteBytes(dir / name, "");
        // `patterns` is independent of Pattern_num in `ini`, so a test can make the two disagree.
        for (int n = 1; n <= patterns; ++n) WriteBytes(dir / ("Pattern" + std::to_string(n) + ".bmp"), "");
        WriteUtf16(dir / "Template.ini", ini.Text());
        return dir;
    }
    fs::path MakeTemplate(const fs::path& dir, int type, int index, int patterns = 3) {
        // To drop or change a key, edit the result of BaseIni and pass it to the overload above.
        return MakeTemplate(dir, type, BaseIni(type, index, patterns), type == TEMPLATE_TYPE_MENU ? patterns : 0);
    }

    fs::path root_;
};

}  // namespace modeltest
