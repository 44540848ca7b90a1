#include "vtsauthor/authoring/author_dvd.h"

#include <new>

#include "platform/kernel/module.h"
#include "platform/registry/privprofile.h"
#include "vtsauthor/authoring/progress.h"

namespace {
std::wstring Key(const wchar_t* name, int n) { return name + std::to_wstring(n); }
}  // namespace

int GetDefaultLayerBlockCount() {
    wchar_t exe[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return 0;
    std::wstring path(exe, n);
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return 0;
    path = path.substr(0, slash + 1) + L"Layer.ini";
    return static_cast<int>(GetPrivateProfileIntW(L"App", L"Layer", 0, path.c_str()));
}

int CAuthorDVD::Author(LPCWSTR scriptPath, AuthoringProgressProc progress, LONG_PTR user) {
    m_manager.reset();
    m_result = 0;
    m_manager.reset(new (std::nothrow) CDVDManager);
    if (!m_manager) {
        m_result = DVD_ERR_MEMORY_ALLOC;
        return 0;
    }
    const int ok = LoadProject(scriptPath, progress, user);
    if (ok) {
        m_result = 0;
    } else {
        m_manager->GetError(&m_result, nullptr);
    }
    m_manager.reset();
    return ok;
}

bool CAuthorDVD::ReadPath(const std::wstring& section, const std::wstring& key, std::wstring& path,
                          bool& present) {
    std::wstring value;
    m_script.GetString(section.c_str(), key.c_str(), nullptr, value);
    present = !value.empty();
    path.clear();
    if (!present) return false;
    wchar_t shortPath[MAX_PATH];
    if (!ToShortPath(value.c_str(), shortPath, MAX_PATH) || !PathExists(shortPath, 1)) return false;
    path = shortPath;
    return true;
}

bool CAuthorDVD::ReadIntList(const std::wstring& section, const std::wstring& key,
                             const wchar_t* defaultValue, std::vector<long long>& values, bool& present) {
    std::wstring text;
    m_script.GetString(section.c_str(), key.c_str(), nullptr, text);
    present = !text.empty();
    if (!present) text = defaultValue ? defaultValue : L"";
    std::vector<std::wstring> pieces;
    SplitList(text, pieces);
    values.clear();
    for (const auto& p : pieces) values.push_back(vtsauthor::WideToInt64(p));
    return true;
}

int CAuthorDVD::LoadProject(LPCWSTR scriptPath, AuthoringProgressProc progress, LONG_PTR user) {
    auto run = [&]() -> int {
        wchar_t shortPath[MAX_PATH];
        if (!scriptPath || !ToShortPath(scriptPath, shortPath, MAX_PATH)) return 0;
        if (!PathExists(shortPath, 1) || !m_script.Load(shortPath)) return 0;
        int menus = 0, titles = 0;
        m_script.GetInt(L"Project", L"Menus", 0, menus);
        m_script.GetInt(L"Project", L"Titles", 0, titles);
        if (titles <= 0) return 0;

        std::wstring value;
        m_script.GetString(L"Project", L"ProdFolder", nullptr, value);
        if (value.empty() || !ToShortPath(value.c_str(), shortPath, MAX_PATH)) return 0;
        if (!m_manager->SetProdFolder(shortPath)) return 0;
        m_script.GetString(L"Project", L"TempFolder", nullptr, value);
        if (value.empty() || !ToShortPath(value.c_str(), shortPath, MAX_PATH)) return 0;
        if (!m_manager->SetTempFolder(shortPath)) return 0;

        int tv = 0, lang = 0, layer = 0;
        m_script.GetInt(L"Project", L"TVSystem", 0, tv);
        m_manager->SetTVSystem(tv == 1 ? 1 : 0);
        m_script.GetInt(L"Project", L"LangType", 0, lang);
        m_manager->SetLanguageType(lang != 0 ? 2 : 1);
        m_script.GetInt(L"Project", L"LayerBlockCount", 0, layer);
        if (layer > 0) {
            m_manager->SetLayerBlockCount(layer);
        } else if (int fallback = GetDefaultLayerBlockCount(); fallback > 0) {
            m_manager->SetLayerBlockCount(fallback);
        }

        if (!CreateTitles(titles) || !CreateMenus(menus)) return 0;
        if (!ReadTitles(titles) || !ReadMenus(menus)) return 0;

        int titleMenu = 0, firstPlay = 0;
        m_script.GetInt(L"Project", L"TitleMenu", 0, titleMenu);
        if (titleMenu > 0) m_manager->SetTitleMenu(m_manager->GetMenu(titleMenu - 1));
        m_script.GetInt(L"Project", L"FirstPlay", 0, firstPlay);
        if (firstPlay > 0) m_manager->SetFirstPlay(m_manager->GetTitle(firstPlay - 1));
        return m_manager->Author(progress, user);
    };
    const int ok = run();
    m_script.Clear();
    if (!ok) m_manager->SetError(DVD_ERR_LOAD_SCRIPT, nullptr);
    return ok;
}

int CAuthorDVD::CreateTitles(int count) {
    if (count < 1 || count > 99) return 0;
    for (int i = 1; i <= count; ++i) {
        int kindId = -1;
        m_script.GetInt(Key(L"Title", i).c_str(), L"KindID", -1, kindId);
        int kind;
        if (kindId == 1)
            kind = 1;
        else if (kindId == 3)
            kind = 3;
        else if (kindId == 0 || kindId == 2)
            kind = 2;
        else
            return 0;
        if (!m_manager->CreateTitle(kind)) return 0;
    }
    return 1;
}

int CAuthorDVD::CreateMenus(int count) {
    // A count beyond what a disc's menus can be numbered by is refused before any menu is
    // made: every one is made before the first menu section is read, so a script's number
    // alone would otherwise decide the memory taken.
    if (count > CDVDManager::kMaxMenus) return 0;
    for (int i = 0; i < count; ++i)
        if (!m_manager->CreateMenu()) return 0;
    return 1;
}

int CAuthorDVD::ReadTitles(int count) {
    for (int i = 1; i <= count; ++i) {
        const std::wstring section = Key(L"Title", i);
        int kindId = -1;
        m_script.GetInt(section.c_str(), L"KindID", -1, kindId);
        CDVDTitle* title = m_manager->GetTitle(i - 1);
        if (!title || kindId < 0 || kindId > 3) return 0;
        int ok = 0;
        if (kindId == 1)
            ok = title->GetKind() == kKindSlideTitle && ReadSlideTitle(title, section);
        else if (kindId == 3)
            ok = title->GetKind() == kKindMusicTitle && ReadMusicTitle(title, section);
        else
            ok = title->GetKind() == kKindChapterTitle && ReadChapterTitle(title, section);
        if (!ok) return 0;
    }
    return 1;
}

int CAuthorDVD::ReadCommonTitleKeys(CDVDTitle* title, const std::wstring& section) {
    int rootMenu = 0, nextTitle = 0;
    long long userOperation = 0;
    m_script.GetInt(section.c_str(), L"RootMenu", 0, rootMenu);
    if (rootMenu > 0) {
        if (auto* menu = m_manager->GetMenu(rootMenu - 1)) title->SetRootMenu(menu);
    }
    m_script.GetInt(section.c_str(), L"NextTitle", 0, nextTitle);
    if (nextTitle > 0) {
        if (auto* next = m_manager->GetTitle(nextTitle - 1)) title->SetNextTitle(next);
    }
    m_script.GetInt64(section.c_str(), L"UserOperation", 0, userOperation);
    if (userOperation > 0) title->SetUserOperation(static_cast<DWORD>(userOperation & 0xFFFFFFFFu));
    return 1;
}

int CAuthorDVD::ReadSlideTitle(CDVDTitle* base, const std::wstring& section) {
    if (!base || section.empty()) return 0;
    auto* title = static_cast<CDVDTitleSlide*>(base);
    std::wstring path;
    bool present;
    if (!ReadPath(section, L"BGM", path, present) && present) return 0;
    if (present && !title->SetMusicFile(path)) return 0;
    int pTime = 0, slides = 0;
    m_script.GetInt(section.c_str(), L"PTime", 0, pTime);
    title->SetPTime(pTime);
    m_script.GetInt(section.c_str(), L"Slides", 0, slides);
    if (slides < 1) return 0;
    for (int k = 1; k <= slides; ++k) {
        if (!ReadPath(section, Key(L"PIC", k), path, present)) return 0;
        if (!title->AddPicture(path)) return 0;
    }
    return ReadCommonTitleKeys(title, section);
}

int CAuthorDVD::ReadChapterTitle(CDVDTitle* base, const std::wstring& section) {
    if (!base || section.empty()) return 0;
    auto* title = static_cast<CDVDTitleChapter*>(base);
    std::wstring path;
    bool present;
    if (!ReadPath(section, L"Video", path, present) || !title->SetVideoFile(path)) return 0;
    if (ReadPath(section, L"Audio", path, present)) {
        if (!title->SetAudioFile(path)) return 0;
    } else if (present) {
        return 0;
    }
    if (ReadPath(section, L"Sync", path, present)) {
        if (!title->SetTimingFile(path)) return 0;
    } else if (present) {
        return 0;
    }
    int chapters = 1;
    m_script.GetInt(section.c_str(), L"Chapters", 1, chapters);
    if (chapters < 1 || chapters > 99) return 0;
    // A ChapterFrame key that is present must hold a value.
    std::wstring raw;
    m_script.GetString(section.c_str(), L"ChapterFrame", L"\x1", raw);
    if (raw.empty()) return 0;
    std::vector<long long> frames;
    ReadIntList(section, L"ChapterFrame", L"0", frames, present);
    if (static_cast<int>(frames.size()) != chapters) return 0;
    for (long long f : frames)
        if (!title->AddPoint(static_cast<int>(f), CDVDChapter::kChapterPoint)) return 0;
    if (frames.front() != 0) return 0;
    int boundary = -1;
    m_script.GetInt(section.c_str(), L"LayerBoundaryFrame", -1, boundary);
    if (boundary != -1) {
        CDVDChapter* point = title->AddPoint(boundary, CDVDChapter::kLayerBoundary);
        if (!point) return 0;
        m_manager->SetLayerBoundary(title, point);
    }
    return ReadCommonTitleKeys(title, section);
}

int CAuthorDVD::ReadColours(const std::wstring& section,
                            int (*apply)(void* target, const BYTE* colour, int selection, int set),
                            void* target) {
    for (int selection : {1, 0}) {
        for (int n = 1; n <= 3; ++n) {
            std::vector<long long> values;
            bool present;
            const std::wstring key = Key(selection ? L"BtnColSel" : L"BtnColAct", n);
            std::wstring raw;
            m_script.GetString(section.c_str(), key.c_str(), L"\x1", raw);
            if (raw.empty()) {
                values = {0, 0, 0, 0};  // present but empty: four zeros
            } else {
                ReadIntList(section, key, selection ? L"255,255,0,50" : L"0,255,255,50", values, present);
            }
            if (values.size() != 4) return 0;
            BYTE colour[4];
            for (int i = 0; i < 4; ++i) colour[i] = static_cast<BYTE>(values[i] & 0xFF);
            if (!apply(target, colour, selection, n)) return 0;
        }
    }
    return 1;
}

int CAuthorDVD::ReadMusicTitle(CDVDTitle* base, const std::wstring& section) {
    if (!base || section.empty()) return 0;
    auto* title = static_cast<CDVDTitleMusic*>(base);
    int musics = 0;
    m_script.GetInt(section.c_str(), L"Musics", 0, musics);
    if (musics < 1 || musics > 99) return 0;
    for (int k = 1; k <= musics; ++k) {
        std::wstring bgm, pic, spu;
        bool present;
        if (!ReadPath(section, Key(L"BGM", k), bgm, present) || !ReadPath(section, Key(L"PIC", k), pic, present) ||
            !ReadPath(section, Key(L"SPU", k), spu, present))
            return 0;
        if (!title->AddPage(bgm, pic, spu)) return 0;
    }
    auto apply = [](void* t, const BYTE* c, int s, int n) {
        return static_cast<CDVDTitleMusic*>(t)->SetColor(c, s, n);
    };
    if (!ReadColours(section, apply, title)) return 0;
    struct Group {
        const wchar_t* name;
        int type;
    };
    for (Group g : {Group{L"Next", 0}, Group{L"Back", 2}, Group{L"Prev", 1}}) {
        int colour = 1, actMode = 0;
        m_script.GetInt(section.c_str(), (std::wstring(L"Btn") + g.name + L"Col").c_str(), 1, colour);
        if (colour < 1 || colour > 3) colour = 1;
        m_script.GetInt(section.c_str(), (std::wstring(L"Btn") + g.name + L"ActMode").c_str(), 0, actMode);
        for (int k = 1; k <= musics; ++k) {
            const std::wstring key = Key((std::wstring(L"Btn") + g.name + L"Rect").c_str(), k);
            std::wstring raw;
            m_script.GetString(section.c_str(), key.c_str(), L"\x1", raw);
            if (raw == L"\x1") continue;  // no such button on this page
            CDVDButtonMusic* button = title->AddPageButton(k - 1, g.type);
            if (!button) return 0;
            std::vector<long long> rect;
            bool present;
            ReadIntList(section, key, L"", rect, present);
            if (rect.size() != 4) return 0;
            button->SetRect(int(rect[0]), int(rect[1]), int(rect[2]), int(rect[3]));
            button->SetColorSet(colour);
            button->SetAutoAction(actMode);
        }
    }
    return ReadCommonTitleKeys(title, section);
}

int CAuthorDVD::ReadMenus(int count) {
    for (int i = 1; i <= count; ++i) {
        const std::wstring section = Key(L"Menu", i);
        vtsauthor::CDVDMenu* menu = m_manager->GetMenu(i - 1);
        if (!menu) return 0;
        long long userOperation = 0;
        m_script.GetInt64(section.c_str(), L"UserOperation", 0, userOperation);
        if (userOperation > 0) menu->SetUserOperation(static_cast<DWORD>(userOperation & 0xFFFFFFFFu));
        std::wstring pic, spu, bgm;
        bool present;
        if (!ReadPath(section, L"PIC", pic, present) || !ReadPath(section, L"SPU", spu, present)) return 0;
        if (!menu->SetPictureAndMask(pic, spu)) return 0;
        if (ReadPath(section, L"BGM", bgm, present)) {
            if (!menu->SetBGMFile(bgm)) return 0;
        } else if (present) {
            return 0;
        }
        auto apply = [](void* t, const BYTE* c, int s, int n) {
            return static_cast<vtsauthor::CDVDMenu*>(t)->SetColor(c, s, n);
        };
        if (!ReadColours(section, apply, menu)) return 0;
        int buttons = 0;
        m_script.GetInt(section.c_str(), L"Buttons", 0, buttons);
        if (buttons < 0 || buttons > 36) return 0;
        for (int b = 0; b < buttons; ++b)
            if (!menu->AddButton()) return 0;
        for (int b = 1; b <= buttons; ++b) {
            vtsauthor::CDVDButton* button = menu->GetButton(b - 1);
            if (!button) return 0;
            std::vector<long long> values;
            std::wstring raw;
            m_script.GetString(section.c_str(), Key(L"BtnRect", b).c_str(), nullptr, raw);
            if (raw.empty()) return 0;
            ReadIntList(section, Key(L"BtnRect", b), L"", values, present);
            if (values.size() != 4) return 0;
            button->SetRect(int(values[0]), int(values[1]), int(values[2]), int(values[3]));

            ReadIntList(section, Key(L"BtnAdj", b), L"0,0,0,0", values, present);
            if (values.size() != 4) return 0;
            const int directions[4] = {vtsauthor::CDVDButton::kLeft, vtsauthor::CDVDButton::kUp,
                                       vtsauthor::CDVDButton::kRight, vtsauthor::CDVDButton::kDown};
            for (int d = 0; d < 4; ++d)
                if (values[d] > 0)
                    button->SetNeighbour(menu->GetButton(static_cast<int>(values[d]) - 1), directions[d]);

            int colour = 1, actMode = 0;
            m_script.GetInt(section.c_str(), Key(L"BtnCol", b).c_str(), 1, colour);
            button->SetColorSet(colour);
            m_script.GetInt(section.c_str(), Key(L"BtnActMode", b).c_str(), 0, actMode);
            button->SetAutoAction(actMode);

            m_script.GetString(section.c_str(), Key(L"BtnLinkObj", b).c_str(), nullptr, raw);
            if (!raw.empty()) {
                ReadIntList(section, Key(L"BtnLinkObj", b), L"", values, present);
                if (values.size() != 3) return 0;
                const int type = int(values[0]), object = int(values[1]), sub = int(values[2]);
                CObjectBase* target = nullptr;
                if (type == 0) {
                    target = m_manager->GetTitle(object - 1);
                } else if (type == 1) {
                    target = m_manager->GetMenu(object - 1);
                } else if (type == 2) {
                    CDVDTitle* t = m_manager->GetTitle(object - 1);
                    if (t && t->GetKind() == kKindChapterTitle)
                        target = static_cast<CDVDTitleChapter*>(t)->GetChapter(sub - 1);
                } else if (type == 3) {
                    CDVDTitle* t = m_manager->GetTitle(object - 1);
                    if (t && t->GetKind() == kKindMusicTitle)
                        target = static_cast<CDVDTitleMusic*>(t)->GetPage(sub - 1);
                }
                if (target) button->SetLink(target);
            }
        }
    }
    return 1;
}
