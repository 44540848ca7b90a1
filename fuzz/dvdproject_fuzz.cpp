// The disc project files the authoring program opens, read through the item manager as the
// program reads them, then walked: every page of every menu, every title with its chapters,
// slides and songs, the numbering checks and the size estimate.
//
// The first byte chooses how the rest is opened; the loader itself decides the format from the
// name's suffix and the file's version string:
//   0  the rest is a project file "project.dfp" (current and first-generation files)
//   1  the rest is an imported file "project.dap"
//   2  the rest is a secret title's own project "secret.dfp", named by a fixed main project
//   3  the same as a secret title's "secret.dap"
// The model's messages are answered without windows; no encoder runs.
#include <cstdint>
#include <string>

#include "app/model/titles.h"
#include "fuzz/fuzz_support.h"

namespace {

CString Path(const std::string& name) {
    const std::string p = fuzz::Root() + "/" + name;
    return CString(std::wstring(p.begin(), p.end()).c_str());
}

// The model's owner: every message answered OK, unseen.
struct QuietOwner : IModelOwner {
    int ShowMessage(const CString&, UINT, ModelMessageBox) override { return 1; }
};

// The item manager, made at the first call with an NTSC project whose work folder is the
// fuzz root.
CDVDItemManager* Manager() {
    static QuietOwner owner;
    static const CProjectSettings settings = [] {
        CProjectSettings s;
        s.workFolder = CString(fuzz::Root().c_str());
        return s;
    }();
    return CDVDItemManager::GetInstance(&owner, settings);
}

// A main project whose secret title lives in `secretName`, saved as `mainName`.
void SaveSecretMain(const char* mainName, const char* secretName) {
    CDVDItemManager* m = Manager();
    m->NewProject();
    m->m_strProjectFolder = CString(fuzz::Root().c_str());
    m->GetTitleRoot()->AddSubMenu();
    m->SetSecretTitle(TRUE);
    const WORD keys[16] = {'8', '2'};
    m->SetSecretCommand(keys);
    m->SetSecretProjectPath(Path(secretName));
    if (!m->SaveProjectFile(Path(mainName), nullptr, nullptr)) __builtin_trap();
    m->NewProject();
}

void WalkMenu(CDVDMenu* menu, int depth);

void WalkButton(CDVDButton* b, int depth) {
    if (!b) return;
    volatile int sink = b->GetKind() + b->GetButtonNumber() + b->GetTitleNumber();
    const RECT r = b->GetDisplayRect();
    sink = sink + r.left + r.bottom;
    if (CDVDText* caption = b->GetCaption()) sink = sink + caption->m_strText.GetLength();
    if (auto* title = dynamic_cast<CDVDChapterMenu*>(b)) {
        const int chapters = title->GetChapterCount();
        for (int i = 0; i < chapters; ++i)
            if (CChapterButton* c = title->GetChapter(i)) sink = sink + static_cast<int>(c->m_chapterTime & 0xFF);
        sink = sink + title->GetMovieFilePath().GetLength();
    }
    if (auto* show = dynamic_cast<CDVDSlide*>(b)) {
        for (int i = 0; CSlideItem* s = show->GetSlide(i); ++i)
            sink = sink + s->GetPicturePath().GetLength() + s->GetFitMode();
        sink = sink + show->GetChapterCount();
    }
    (void)sink;
    if (auto* menu = dynamic_cast<CDVDMenu*>(b)) WalkMenu(menu, depth + 1);
}

void WalkMenu(CDVDMenu* menu, int depth) {
    if (!menu || depth > 64) return;
    for (CDVDMenu* page = menu->GetFirstPageOfChain(); page; page = page->GetNextPage()) {
        for (int i = 0; i < page->GetButtonCount(); ++i) WalkButton(page->GetButton(i), depth);
        for (int i = 0; i < 5; ++i) page->GetObject(i);
        page->GetText(0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    SaveSecretMain("main_dfp.dfp", "secret.dfp");
    SaveSecretMain("main_dap.dfp", "secret.dap");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const names[4] = {"project.dfp", "project.dap", "secret.dfp", "secret.dap"};
    static const char* const opened[4] = {"project.dfp", "project.dap", "main_dfp.dfp", "main_dap.dfp"};
    const int mode = data[0] & 3;
    fuzz::WriteInput(data + 1, size - 1, names[mode]);
    CDVDItemManager* m = Manager();
    if (m->OpenProjectFile(Path(opened[mode]), nullptr, nullptr)) {
        WalkMenu(m->GetTitleRoot(), 0);
        WalkMenu(m->GetSecretRoot(), 0);
        if (CDVDChapterMenu* opening = m->GetOpeningMovie()) WalkButton(opening, 0);
        m->Validate(1);
        if (m->GetSecretRoot()) m->ValidateSecretTree(1);
        m->RecalcTotalSize();
    }
    // The next input starts from an empty project, as the program's "New" does.
    m->NewProject();
    return 0;
}
