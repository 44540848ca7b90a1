// Writes the dvdproject target's seeds: small project files saved by the item manager itself
// (menus over two pages, movie titles with chapters, a music title, slide shows, a secret
// title's own project), first-generation and imported files written record by record, each
// behind the target's first byte that chooses how it is opened.
// Usage: dvdproject_seeds OUTDIR MEDIADIR (the pictures and songs the projects name are made in
// MEDIADIR and stay there, so that the fuzz runs find them).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/model/archive_util.h"
#include "app/model/tests/archive_writers.h"
#include "app/model/titles.h"
#include "fuzz/fuzz_support.h"
#include "platform/kernel/afxfile.h"

namespace fs = std::filesystem;

namespace {
using modeltest::WriteDapPage;
using modeltest::WriteOldBody;
using modeltest::WriteOldFont;

constexpr int64_t kSec = 10000000;

fs::path g_out, g_media;

CString W(const fs::path& p) { return CString(p.wstring().c_str()); }

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "dvdproject_seeds: %s\n", what);
    std::exit(1);
}

// The file behind the target's mode byte.
void Emit(const char* name, unsigned char mode, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.empty()) Fail(name);
    std::ofstream out(g_out / name, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(mode));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The model's owner: every message answered OK, unseen.
struct QuietOwner : IModelOwner {
    int ShowMessage(const CString&, UINT, ModelMessageBox) override { return 1; }
};

CDVDItemManager* Fresh() {
    // An NTSC project whose work folder is the media folder.
    static QuietOwner owner;
    CProjectSettings settings;
    settings.workFolder = W(g_media);
    CDVDItemManager* m = CDVDItemManager::GetInstance(&owner, settings);
    m->NewProject();
    m->m_strProjectFolder = W(g_media);
    return m;
}

void Save(const char* name, unsigned char mode) {
    const fs::path file = g_media / "saved.dfp";
    if (!CDVDItemManager::GetInstance()->SaveProjectFile(W(file), nullptr, nullptr)) Fail(name);
    Emit(name, mode, file);
}

CString Picture(const char* name, COLORREF colour) {
    CDIB dib;
    dib.CreateFilled(64, 48, colour);
    if (!dib.SaveBMP24(W(g_media / name))) Fail(name);
    return W(g_media / name);
}

// A quarter second of a 48 kHz stereo tone as a WAV file.
CString Song(const char* name) {
    modeltest::WriteToneWav(g_media / name, 12000, 40, 1000);
    return W(g_media / name);
}

CDVDChapterMenu* AddTitle(CDVDMenu* parent, std::initializer_list<double> chapters) {
    auto* title = new CDVDChapterMenu;
    if (!title->CreateForMovie(parent, parent->GetButtonCount(), W(g_media / "movie.mpg"), 0) ||
        !parent->InsertButton(title, parent->GetButtonCount()))
        Fail("movie title");
    title->m_edit.duration = title->m_edit.outPoint = 60 * kSec;
    for (double t : chapters) {
        CDVDChapterMenu* last = title;
        while (last->GetNextPage()) last = static_cast<CDVDChapterMenu*>(last->GetNextPage());
        last->AppendChapterButton(L"", static_cast<int64_t>(t * kSec), 0);
    }
    return title;
}

void AddMenus(CDVDMenu* menu, int count, const wchar_t* prefix) {
    for (int i = 0; i < count; ++i) {
        CDVDMenu* sub = menu->AddSubMenu();
        if (!sub) Fail("sub-menu");
        CString name;
        name.Format(L"%ls %d", prefix, i);
        sub->SetName(name, FALSE, 1);
    }
}

CDVDSlide* AddShow(CDVDCommonMenu* menu, int slides) {
    CDVDSlide* show = menu->AddSlideShow();
    if (!show) Fail("slide show");
    const CString a = Picture("red.bmp", 0x000000FF), b = Picture("green.bmp", 0x0000FF00);
    for (int i = 0; i < slides; ++i) show->AddSlide((i % 2 ? b : a).GetString());
    return show;
}

// The 60-byte font of the older files: five values, eight bytes, an ANSI face name.

template <class Fn>
void Written(const char* name, unsigned char mode, Fn fn) {
    const fs::path file = g_media / "written.bin";
    modeltest::WriteArchiveFile(file, fn);
    Emit(name, mode, file);
}


}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) Fail("usage: dvdproject_seeds OUTDIR MEDIADIR");
    g_out = argv[1];
    g_media = fs::absolute(argv[2]);
    fs::create_directories(g_out);
    fs::create_directories(g_media);
    fuzz::Root();

    // Menus over two pages with a nested sub-menu, a background picture, music and every option.
    CDVDItemManager* m = Fresh();
    CDVDCommonMenu* root = m->GetTitleRoot();
    AddMenus(root, 8, L"Menu");
    AddMenus(dynamic_cast<CDVDMenu*>(root->GetButton(1)), 2, L"Inner");
    root->SetTextAllPages(0, L"Top caption", FALSE, 0);
    root->m_bCaptionUserSet = 1;
    root->SetBackgroundImage(Picture("bg.bmp", 0x00336699));
    root->m_bBackgroundMusic = TRUE;
    root->m_strMusicPath = Song("song.wav");
    m->m_strProjectName = L"Menus";
    m->SetContinuousPlay(TRUE, FALSE);
    Save("menus", 0);

    // Movie titles: one of seven chapters (two chapter pages), one single-chapter title.
    m = Fresh();
    AddTitle(m->GetTitleRoot(), {0, 2, 4, 6, 8, 10, 12})->GetChapter(3)->SetName(L"Middle", FALSE, 1);
    AddTitle(m->GetTitleRoot(), {0});
    Save("movies", 0);

    // A music title of three songs, one of them missing.
    m = Fresh();
    CDVDMusicMenu* music = m->GetTitleRoot()->AddMusicMenu();
    if (!music) Fail("music menu");
    music->AddMusicEntry(Song("one.wav"));
    music->AddMusicEntry(Song("two.wav"));
    music->AddMusicEntry(W(g_media / "missing.wav"));
    Save("music", 0);

    // Two slide shows, one under a sub-menu.
    m = Fresh();
    AddShow(m->GetTitleRoot(), 3);
    AddMenus(m->GetTitleRoot(), 1, L"More");
    AddShow(dynamic_cast<CDVDCommonMenu*>(m->GetTitleRoot()->GetButton(1)), 1);
    Save("slides", 0);

    // A secret title's own project: a slide show and a movie title (opened as secret.dfp).
    m = Fresh();
    AddShow(m->GetTitleRoot(), 2);
    AddTitle(m->GetTitleRoot(), {0, 5});
    Save("secret", 2);

    // A main project with the secret title on, its keys and a secret file that is missing.
    m = Fresh();
    AddMenus(m->GetTitleRoot(), 2, L"Main");
    m->SetSecretTitle(TRUE);
    const WORD keys[16] = {'8', '2', '4', '6'};
    m->SetSecretCommand(keys);
    m->SetSecretProjectPath(W(g_media / "missing.dfp"));
    Save("secretmain", 0);
    m->NewProject();

    // Earlier files: the 2.0 form (60-byte fonts, keys as bytes) and the first generation.
    Written("older", 0, [](CArchive& ar) {
        ar << CString(L"2, 0, 5, 0") << CString(L"1") << CString(L"1");
        WriteOldBody(ar);
        ar << LONG(1) << CString(L"");
        const BYTE keyBytes[16] = {'4', '6', '4'};
        ar.Write(keyBytes, 16);
    });
    Written("first", 0, [](CArchive& ar) {
        ar << CString(L"1, 5, 0, 0") << CString(L"1") << CString(L"1");
        WriteOldBody(ar);
    });
    // Imported files, with and without the shadow fields, as a project and as a secret title.
    auto dap = [](const wchar_t* version, bool shadows) {
        return [=](CArchive& ar) {
            ar << CString(version) << CString(L"1") << CString(L"1") << CString(L"extra");
            ar << CString(L"Old") << CString(L"a\\nb") << CString(L"x\\n") << LONG(3) << LONG(0);
            WriteDapPage(ar, L"Root", 1, shadows);
            ar << LONG(0);
            WriteDapPage(ar, L"Child", 0, shadows);
        };
    };
    Written("dap", 1, dap(L"1, 5, 0, 0", true));
    Written("dap_early", 1, dap(L"1, 1, 0, 0", false));
    Written("secret_dap", 3, dap(L"1, 5, 0, 0", true));
    CDVDItemManager::DestroyInstance();
    std::error_code ec;
    fs::remove(g_media / "saved.dfp", ec);
    fs::remove(g_media / "written.bin", ec);
    fs::remove_all(fuzz::Root(), ec);
    std::printf("dvdproject seeds in %s\n", g_out.string().c_str());
    return 0;
}
