// Music menus and music entries: creation, numbering, estimate, drawing, media, the authoring
// script and the project records.
#include "app/model/music_menu.h"

#include <algorithm>

#include "app/base/multi_util.h"
#include "app/base/private_profile.h"
#include "app/base/project_folders.h"
#include "app/model/archive_util.h"
#include "app/model/decoration.h"
#include "app/model/model_owner.h"
#include "app/model/script_text.h"
#include "app/model/slide.h"
#include "app/resources/resource_ids.h"
#include "platform/kernel/path.h"

namespace {

// Does nothing without a callback. The percentage is the item's number against ItemNumberCounter,
// so item 3 of 12 reports 25; a counter still at 0 reports 0 instead of dividing by zero.
void Report(ProjectProgressCallback callback, void* context, UINT textId, int itemNumber) {
    if (!callback) return;
    const int items = CDVDItemManager::ItemNumberCounter;
    callback(ModelString(textId), items > 0 ? itemNumber * 100 / items : 0, context);
}

using script_text::Bytes4;
using script_text::Key;
using script_text::Quoted;
using script_text::RectText;

// Drops trailing separators so that callers can append a name starting with a backslash and get
// exactly one separator between the two.
CString Folder(CString folder) {
    folder.TrimRight(L"\\/");
    return folder;
}

// The path is cut at its last separator of either kind before the dot is looked for, so a dot in a
// folder name does no harm. Only the last extension goes: "a.b.mp3" gives "a.b". A name whose only
// dot comes first, such as ".mp3", stays whole.
CString FileTitle(const CString& path) {
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    CString name = slash >= 0 ? path.Mid(slash + 1) : path;
    const int dot = name.ReverseFind(L'.');
    return dot > 0 ? name.Left(dot) : name;
}

int WriteButton(CPrivateProfile* p, const CString& section, int n, const RECT& r, const CString& link) {
    return script_text::WriteButtonEntry(p, section, n, r, L"0,0,0,0", link);
}

// A missing object gives an all-zero rectangle, so a navigation button can still be written and
// the numbering of the section's buttons has no gap.
RECT RectOf(CDVDObject* o) { return o ? o->GetDisplayRect() : RECT{0, 0, 0, 0}; }

// Indexed like the entry's texts: 0 song name, 1 album, 2 length, 3 memo. PreparePage overwrites 0
// and 2 at once with the file's title and length, so only the album and memo defaults remain to be
// seen.
constexpr const wchar_t* kEntryDefaults[4] = {L"Music Entry", L"Album Name", L"", L"Memo"};

}  // namespace

// ---- Music menu ----

CDVDMusicMenu::CDVDMusicMenu() {
    m_nKind = DVDITEM_MUSICMENU;
    SecretTree = 0;
}

void CDVDMusicMenu::PreparePage() {
    SetUpCaptionPage(kMusicMenuCapacity, m_pParent != nullptr, DVDITEM_MUSICMENU);
}

// A continuation page must have m_pPrevPage set before this call, because m_pChainFirst is taken
// from it; a page without a previous one becomes the first of its own chain. SecretTree is
// inherited before the base class does its part of the creation.
int CDVDMusicMenu::Create(CDVDItem* parent, int index, UINT bitmapId) {
    if (parent) SecretTree = parent->SecretTree;
    if (!CDVDMenu::Create(parent, index, bitmapId)) return 0;
    m_pChainFirst = m_pPrevPage ? m_pPrevPage->GetFirstPageOfChain() : this;
    PreparePage();
    return 1;
}

int CDVDMusicMenu::CreateWithPicture(CDVDItem* parent, int index, LPCWSTR path) {
    if (parent) SecretTree = parent->SecretTree;
    if (!CDVDMenu::CreateWithPicture(parent, index, path)) return 0;
    m_pChainFirst = m_pPrevPage ? m_pPrevPage->GetFirstPageOfChain() : this;
    PreparePage();
    return 1;
}

// m_pPrevPage is set only for the duration of Create, which uses it to find the first page of the
// chain. It is cleared again, so the page is returned without a link to its neighbour, although
// m_pChainFirst already points into the chain. SecretTree is copied from this page as well, which
// also covers a title that has no parent.
CDVDMenu* CDVDMusicMenu::NewContinuationPage() {
    auto* page = new CDVDMusicMenu;
    page->m_pPrevPage = this;
    page->Create(m_pParent, 0, 0);
    page->SecretTree = SecretTree;
    page->m_pPrevPage = nullptr;
    return page;
}

// Counts the steps from the first page to this one, so the third page answers 2. A page that the
// links do not reach would answer the length of the chain.
int CDVDMusicMenu::GetPageIndex() {
    int index = 0;
    for (CDVDMenu* p = GetFirstPageOfChain(); p && p != this; p = p->GetNextPage()) ++index;
    return index;
}

// The entry is made as a child of this page and placed after its last button. Until InsertButton
// succeeds the entry belongs to this method, which therefore deletes it on each failure path.
CDVDMusicEntry* CDVDMusicMenu::AddMusicEntry(LPCWSTR songPath) {
    int index = 0;
    // Walks the chain from its first page, whichever page was called. Index 6 is the seventh page,
    // where 99 - 6 * 16 leaves room for 3 songs; once it holds them no further entry is made.
    for (CDVDMenu* p = GetFirstPageOfChain(); p; p = p->GetNextPage(), ++index)
        if (index == 6 && p->GetButtonCount() >= kMaxMusicEntries - 6 * kMusicMenuCapacity) return nullptr;
    auto* entry = new CDVDMusicEntry(songPath);
    if (!entry->Create(this, GetButtonCount(), IDB_MUSIC_ENTRY_DEFAULT)) {
        entry->Delete();
        return nullptr;
    }
    // A missing song only produces a message. CMusic::SetFile is declared to answer 1 for a file
    // that does not exist, so the entry has been created and is still inserted; this lets a
    // project load after its songs were moved. An unreadable or non-audio file has already failed
    // in Create.
    if (!songPath || !N_MultiUtil::PathExists(songPath)) {
        CString text;
        text.Format(ModelString(IDS_MODEL_FILE_NOT_FOUND, L"%sが見つかりません").GetString(),
                    plat::DisplayPath(songPath ? songPath : L"").c_str());
        ShowModelMessage(text, 0);
    }
    if (!InsertButton(entry, GetButtonCount())) {
        entry->Delete();
        return nullptr;
    }
    return entry;
}

int CDVDMusicMenu::AssignPageNumbers(int check) {
    // Counts the music title once, on the first page of the chain and only if that page has songs.
    // This must come before the base call, because the entries copy TitleCounter as their own
    // number.
    if (GetButtonCount() > 0 && GetFirstPageOfChain() == this) ++CDVDItemManager::TitleCounter;
    return CDVDMenu::AssignPageNumbers(check);
}

// The order of the fields is the archive format and must change together with LoadPage. The kind
// written first is not read there: LoadPage starts at the button count, so its caller has to have
// consumed the kind.
int CDVDMusicMenu::StorePage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context) {
    Report(callback, context, SecretTree ? IDS_SECRET_MUSIC_MENU_STORING : IDS_MUSIC_MENU_STORING, m_nItemNumber);
    const CString images = ProjectImageFolder(projectFolder, TRUE);
    CString prefix;
    // The page number keeps the image names of different pages apart, so numbers must have been
    // assigned before storing; pages with equal numbers would overwrite each other's bitmaps.
    prefix.Format(L"MUSIC_MENU_%d", GetNumber());
    ar << static_cast<LONG>(m_nKind) << static_cast<LONG>(GetButtonCount()) << static_cast<LONG>(m_nTemplate)
       << static_cast<LONG>(m_nPattern) << static_cast<LONG>(m_strBackgroundPath.IsEmpty() ? 0 : 1);
    CString background;
    if (m_background.IsValid()) {
        background = prefix + L"_BACKGROUND.BMP";
        if (!m_background.SaveBMP24(images + L"\\" + background)) return 0;
    }
    ar << background;
    CString picture;
    if (!m_strPicturePath.IsEmpty()) {
        picture = prefix + L"_BUTTON.BMP";
        if (!CDVDButton::m_picture.SaveBMP24(images + L"\\" + picture)) return 0;
    }
    ar << static_cast<LONG>(m_strPicturePath.IsEmpty() ? 0 : 1) << picture;
    // Stands in when the page has no caption text, so that the record still holds each caption and
    // style field and the reader stays in step.
    static const CDVDText kEmpty;
    const CDVDText& t = GetText(0) ? *GetText(0) : kEmpty;
    ar << static_cast<LONG>(m_bCaptionUserSet) << t.m_strText << static_cast<LONG>(m_bUserNamed)
       << m_pCaption->m_strText;
    WriteArchiveTextStyle(ar, t.m_font, t.m_colour, t.m_bShadow, t.m_nAlignment);
    WriteArchiveTextStyle(ar, m_buttonStyle.font, m_buttonStyle.colour, m_buttonStyle.shadow, m_buttonStyle.alignment);
    ar << static_cast<LONG>(m_bBackgroundMusic) << m_strMusicPath << static_cast<LONG>(m_nMusicPlayLength)
       << static_cast<LONG>(m_nMusicVolume);
    // Each entry writes its own complete record here, between the music settings and the page
    // flags, which is where LoadPage expects them. One failure ends the store with the archive
    // partly written.
    for (CDVDButton* b : m_buttons)
        if (!b->Store(ar, projectFolder, callback, context)) return 0;
    // LoadPage stops before these two flags, so the code that calls it has to read them before the
    // next record begins.
    ar << static_cast<LONG>(m_pPrevPage ? 1 : 0) << static_cast<LONG>(m_pNextPage ? 1 : 0);
    return 1;
}

int CDVDMusicMenu::LoadPage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context,
                            ProjectFormatCode format) {
    // Item numbers are not archived. While loading, an item's number is simply its place in the
    // order of reading.
    m_nItemNumber = ++CDVDItemManager::MediaProgressCounter;
    Report(callback, context, SecretTree ? IDS_SECRET_MUSIC_ENTRY_LOADING : IDS_MUSIC_MENU_LOADING, m_nItemNumber);
    int buttons = 0, backgroundSet = 0, pictureSet = 0;
    CString background, picture;
    ar >> buttons >> m_nTemplate >> m_nPattern >> backgroundSet >> background;
    // Checked before the count drives the loop below, so a damaged record with a count outside 0
    // to 16 fails before an entry is created.
    if (buttons < 0 || buttons > kMusicMenuCapacity) return 0;
    if (IModelOwner* owner = ModelOwner()) owner->OnTemplateRead(this, TRUE);
    const CString images = ProjectImageFolder(projectFolder, TRUE);
    if (!background.IsEmpty()) SetBackgroundImage(images + L"\\" + background);
    // Applied after the picture has been set: a background that was stored without a path of its
    // own keeps its image but ends with an empty path.
    if (backgroundSet != 1) m_strBackgroundPath.Empty();
    ar >> pictureSet >> picture;
    if (pictureSet == 1) SetPicture(images + L"\\" + picture);
    int userSet = 0, userNamed = 0;
    CString caption, name;
    ar >> userSet >> caption >> userNamed >> name;
    m_bCaptionUserSet = userSet;
    SetTextAllPages(0, caption, FALSE, m_textValues[0]);
    const bool first = GetFirstPageOfChain() == this;
    // Every page's record holds a name, which has to be read to keep the archive in step, but only
    // the first page's is used.
    if (first) SetName(name, FALSE, userNamed);
    DVDTEXTINFO style;
    ReadArchiveTextStyle(ar, format, style);
    // The caption style goes to all pages linked so far, so the page loaded last decides it. The
    // button style read next stays with this page.
    for (CDVDMenu* p = GetFirstPageOfChain(); p; p = p->GetNextPage()) ApplyArchiveTextStyle(p->GetText(0), style);
    ReadArchiveTextStyle(ar, format, m_buttonStyle);
    ar >> m_bBackgroundMusic >> m_strMusicPath >> m_nMusicPlayLength >> m_nMusicVolume;
    for (int i = 0; i < buttons; ++i) {
        int kind = 0;
        CString song;
        // The entry's kind and song path are read here and not in the entry's LoadPage, because
        // the path is needed to construct the object; Load then continues with the rest of the
        // record.
        ar >> kind >> song;
        if (kind != DVDITEM_MUSICENTRY) return 0;
        CDVDMusicEntry* entry = AddMusicEntry(song);
        if (!entry || !entry->Load(ar, projectFolder, callback, context, format)) return 0;
    }
    // The owner is told once per music title, when the first page and its own songs have been
    // read. Without a parent page it receives null.
    if (first) {
        auto* parentPage = dynamic_cast<CDVDMenu*>(m_pParent);
        if (IModelOwner* owner = ModelOwner())
            owner->OnItemLoaded(parentPage ? parentPage->GetFirstPageOfChain() : nullptr, this);
    }
    return 1;
}

int CDVDMusicMenu::WriteScript(CPrivateProfile* p, const CString& workFolder) {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    if (!p || !manager) return 0;
    const CString section = Key(L"Menu", GetNumber());
    if (!WriteMenuHead(p, workFolder, section)) return 0;
    if (SecretTree && !p->WriteInt(section, L"UserOperation", 2087)) return 0;
    // The entries' places in the whole list, for their own keys.
    int position = 0;
    // With a full first page the second starts at 16, so its first song is written as number 17.
    // GetButtonNumber assumes 16 songs on each earlier page while this counts the real ones; the
    // two agree only as long as all pages before this one are full.
    for (CDVDMenu* page = GetFirstPageOfChain(); page && page != this; page = page->GetNextPage())
        position += page->GetButtonCount();
    // Numbers the buttons of this section from 1 without gaps: the songs first, then return,
    // previous page and next page, as far as they exist. The final value becomes the "Buttons"
    // key.
    int n = 0;
    for (CDVDButton* b : m_buttons) {
        auto* entry = dynamic_cast<CDVDMusicEntry*>(b);
        if (!entry) return 0;
        CString link;
        // A song's link starts with 3 and names the title and the song's number in the whole list;
        // the navigation links below start with 1 and name a menu number.
        link.Format(L"3,%d,%d", entry->GetTitleNumber(), entry->GetButtonNumber());
        if (!WriteButton(p, section, ++n, b->GetDisplayRect(), link)) return 0;
        if (!entry->WriteScript(p, workFolder, ++position)) return 0;
    }
    CString link;
    if (auto* parent = dynamic_cast<CDVDButton*>(m_pParent)) {
        link.Format(L"1,%d,0", parent->GetNumber());
        if (!WriteButton(p, section, ++n, RectOf(m_pObjects[1]), link)) return 0;
    }
    if (m_pPrevPage) {
        link.Format(L"1,%d,0", m_pPrevPage->GetNumber());
        if (!WriteButton(p, section, ++n, RectOf(GetObject(3)), link)) return 0;
    }
    if (m_pNextPage) {
        link.Format(L"1,%d,0", m_pNextPage->GetNumber());
        if (!WriteButton(p, section, ++n, RectOf(GetObject(4)), link)) return 0;
        // The recursion writes all later pages before this page's count and title keys, and a
        // failure on a later page is passed back through the whole chain.
        if (!m_pNextPage->WriteScript(p, workFolder)) return 0;
    }
    if (!p->WriteInt(section, L"Buttons", n)) return 0;
    // The title: the first page writes last, so its menu number and count are the ones kept.
    auto* first = dynamic_cast<CDVDMusicEntry*>(GetButton(0));
    // A page without songs has no title to describe and is complete at this point.
    if (!first) return 1;
    const int title = first->GetTitleNumber();
    const CString titleSection = Key(L"Title", title);
    if (!p->WriteInt(titleSection, L"KindID", 3) || !p->WriteInt(titleSection, L"RootMenu", GetNumber())) return 0;
    // In continuous mode each title names its successor, except the one whose number equals
    // TitleCounter, where the sequence ends. A title in the secret tree gets no successor but a
    // "UserOperation" key, so it stays out of the sequence.
    if (manager->m_bContinuous) {
        if (SecretTree) {
            if (!p->WriteInt(titleSection, L"UserOperation", 167)) return 0;
        } else if (title != CDVDItemManager::TitleCounter) {
            if (!p->WriteInt(titleSection, L"NextTitle", title + 1)) return 0;
        }
    }
    // Counts along the m_pNext links from this page's first song instead of using the page's own
    // button count.
    int musics = 0;
    for (CDVDButton* b = first; b; b = b->m_pNext) ++musics;
    return p->WriteInt(titleSection, L"Musics", musics) ? 1 : 0;
}

// ---- Music entry ----

CDVDMusicEntry::CDVDMusicEntry(LPCWSTR songPath) : m_strSongPath(songPath ? songPath : L"") {
    m_nKind = DVDITEM_MUSICENTRY;
    SecretTree = 0;
}

CDVDMusicEntry::~CDVDMusicEntry() = default;

CDVDMusicMenu* CDVDMusicEntry::Menu() const { return dynamic_cast<CDVDMusicMenu*>(m_pParent); }

// The song is probed first: an unreadable one fails before the entry is bound to its parent, and
// PreparePage needs the duration from the probe for the length text.
int CDVDMusicEntry::Create(CDVDItem* parent, int index, UINT bitmapId) {
    if (!m_music.SetFile(m_strSongPath)) return 0;
    if (!CDVDMenu::Create(parent, index, bitmapId)) return 0;
    PreparePage();
    return 1;
}

int CDVDMusicEntry::CreateWithPicture(CDVDItem* parent, int index, LPCWSTR path) {
    if (parent) SecretTree = parent->SecretTree;
    if (!m_music.SetFile(m_strSongPath)) return 0;
    if (!CDVDMenu::CreateWithPicture(parent, index, path)) return 0;
    PreparePage();
    return 1;
}

CString CDVDMusicEntry::FormatLength() const {
    // The duration is in 100-ns units, so 10,000,000 make a second and any fraction is dropped.
    // 3,725.9 seconds become "01 : 02 : 05"; from 100 hours on the first field grows wider instead
    // of wrapping.
    const long long seconds = m_music.GetDuration() / 10000000;
    CString text;
    text.Format(L"%02d : %02d : %02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
    return text;
}

int CDVDMusicEntry::PreparePage() {
    SetTextCount(4);
    if (m_pParent) {
        // By their use in WriteScript, mark 0 is next, 1 is back and 2 is previous. An entry
        // without a parent gets none, and a mark that already exists is kept.
        for (int index : {1, 0, 2}) {
            if (m_pObjects[index]) continue;
            auto* mark = new CDVDObject;
            mark->Create(this, index);
            m_pObjects[index] = mark;
        }
    }
    for (int i = 0; i < 4; ++i) {
        auto* text = new CDVDText;
        text->SetOwner(this);
        text->SetText(kEntryDefaults[i], FALSE);
        m_texts[static_cast<size_t>(i)] = text;
    }
    const CString name = FileTitle(m_strSongPath);
    m_texts[0]->SetText(name, FALSE);
    m_texts[2]->SetText(FormatLength(), FALSE);
    SetName(name, FALSE, 0);
    m_nKind = DVDITEM_MUSICENTRY;
    // The check is made when the entry is prepared. AssignPageNumbers and GetEstimatedSize rely on
    // the stored flag and do not look at the disk again.
    m_bPresent = N_MultiUtil::PathExists(m_strSongPath) ? 1 : 0;
    return m_bPresent;
}

// The entry's caption style: the title object's text and texts 1 to 3 (album, length, memo).
template <class Fn>
void CDVDMusicEntry::StyleEntryTexts(Fn apply) {
    apply(m_titleObject.GetCaption());
    for (int i = 1; i < 4; ++i)
        if (CDVDText* t = GetText(i)) apply(t);
}

// This and the three methods below record the value in m_buttonStyle as well as in the texts,
// because StorePage archives m_buttonStyle and not the attributes of the album, length and memo
// texts.
void CDVDMusicEntry::ApplyTextAttributes(const LOGFONTW& font, BOOL render) {
    m_buttonStyle.font = font;
    StyleEntryTexts([&](CDVDText* t) { t->SetAttributes(font, render); });
}
void CDVDMusicEntry::ApplyTextColor(COLORREF colour, BOOL render) {
    m_buttonStyle.colour = colour;
    StyleEntryTexts([&](CDVDText* t) { t->SetColor(colour, render); });
}
void CDVDMusicEntry::ApplyTextAlignment(int alignment, BOOL render) {
    m_buttonStyle.alignment = alignment;
    StyleEntryTexts([&](CDVDText* t) { t->SetAlignment(alignment, render); });
}
void CDVDMusicEntry::ApplyTextShadow(int shadow, BOOL render) {
    m_buttonStyle.shadow = shadow;
    StyleEntryTexts([&](CDVDText* t) { t->SetShadow(shadow, render); });
}

int CDVDMusicEntry::AssignPageNumbers(int check) {
    // Refused before a number is taken, so a missing song uses up no item number. Without the
    // check, missing songs are numbered like the others.
    if (check && !m_bPresent) return 5;
    // All songs of a list share the number their menu's first page has just counted; TitleCounter
    // is not advanced here.
    m_nNumber = CDVDItemManager::TitleCounter;
    m_nItemNumber = CDVDItemManager::ItemNumberCounter++;
    return 0;
}

int CDVDMusicEntry::GetTitleNumber() {
    CDVDMusicMenu* page = Menu();
    if (!page) return m_nNumber;
    // Asks the first song of the whole chain, so each song answers the same title number whichever
    // page it is on. An entry outside a music menu, or a list whose first page is empty, falls
    // back to its own number.
    CDVDButton* first = page->GetFirstPageOfChain()->GetButton(0);
    auto* entry = dynamic_cast<CDVDMusicEntry*>(first);
    return entry ? entry->m_nNumber : m_nNumber;
}

int CDVDMusicEntry::GetButtonNumber() {
    CDVDMusicMenu* page = Menu();
    const int pageIndex = page ? page->GetPageIndex() : 0;
    // The third song of the second page has m_nIndex 2 and answers 1 * 16 + 2 + 1 = 19.
    return pageIndex * kMusicMenuCapacity + m_nIndex + 1;
}

LONGLONG CDVDMusicEntry::GetEstimatedSize() {
    if (!m_bPresent) return 0;
    // Whole seconds only. A song of 240 seconds adds 240 / 0.4 + 1 = 601 units of 2048 bytes, or
    // 1,230,848, and with the two fixed amounts 1,439,744 bytes on top of its audio. A missing
    // song counts as 0.
    const double seconds = static_cast<double>(m_music.GetDuration() / 10000000);
    return static_cast<LONGLONG>(static_cast<double>(m_music.EstimateDiscSize()) + 204800 +
                                 (seconds / 0.4 + 1) * 2048 + 4096);
}

// Leaves the paths of the finished files in m_strVideoFile and m_strAudioFile, which WriteScript
// puts into the script, so the media must be built before the script is written.
int CDVDMusicEntry::BuildMedia(const CString& workFolder, IMediaProgress* progress) {
    const CString folder = Folder(workFolder);
    CString base;
    base.Format(L"%ls\\MUSICENTRY%02d_%02d", folder.GetString(), GetTitleNumber(), GetButtonNumber());
    // The highlights are not part of the still: the sub-picture carries them.
    const KeptSelection kept = BuildPageImageUnselected();
    ++CDVDItemManager::MediaProgressCounter;
    if (progress) {
        progress->SetSubStatusText(ModelString(IDS_MODEL_OVERALL_PROGRESS, L"全体の進捗状況"));
        // At least 1, to keep the division defined when nothing has been numbered. The factor 50
        // lets this stage fill half of the bar: 10 of 20 items show 25.
        const int items = std::max(CDVDItemManager::ItemNumberCounter, 1);
        progress->SetSubProgress(CDVDItemManager::MediaProgressCounter * 50 / items);
    }
    if (!m_picture.IsValid()) {
        // A page without a background picture (no template) is drawn on black.
        m_picture.CreateFilled(640, 480, 0);
        ComposePage(&m_picture);
    }
    // The encoder takes its input as a file path, so the composed page has to be saved before
    // EncodeStill runs.
    const CString bitmap = base + L".bmp";
    if (!m_picture.SaveBMP(bitmap)) return 0;
    if (progress) progress->SetStatusText(ModelString(IDS_MODEL_CONVERTING_STILL, L"静止画を変換しています"));
    m_strVideoFile = base + L".m2v";
    if (!s_pEncoder || !s_pEncoder->EncodeStill(bitmap, m_strVideoFile, progress)) return 0;
    RestoreSelection(kept);
    if (progress) progress->SetStatusText(ModelString(IDS_MODEL_CONVERTING_AUDIO, L"オーディオを変換しています"));
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    // The one flag chooses both the file extension and the conversion, which keeps name and
    // content in agreement. Without a manager the song is converted to PCM.
    const int mpeg = manager && manager->GetUseMpegAudio() ? 1 : 0;
    m_strAudioFile = base + (mpeg ? L".mp2" : L".pcm");
    if (!CDVDMenu::s_pEncoder ||
        !CDVDMenu::s_pEncoder->ConvertAudioFile(m_music.m_strPath, m_strAudioFile, mpeg, progress))
        return 0;
    return 1;
}

// All songs of a list write into the same title section; n keeps their keys and their sub-picture
// files apart, so it must be unique within the list.
int CDVDMusicEntry::WriteScript(CPrivateProfile* p, const CString& workFolder, int n) {
    if (!p) return 0;
    const int title = GetTitleNumber();
    const CString section = Key(L"Title", title);
    CString spu;
    spu.Format(L"\\MUSIC_ENTRYSPU%d_%d.bmp", title, n);
    spu = Folder(workFolder) + spu;
    if (!p->WriteString(section, Key(L"BGM", n), Quoted(m_strAudioFile)) ||
        !p->WriteString(section, Key(L"PIC", n), Quoted(m_strVideoFile)))
        return 0;
    // The bitmap is written first, so the script does not name a sub-picture whose file could not
    // be made.
    if (!WriteSubpictureBitmap(spu) || !p->WriteString(section, Key(L"SPU", n), Quoted(spu))) return 0;
    // The rectangles are written as they come; a failed one shows when the disc is authored.
    if (m_pObjects[0] && m_pNext) p->WriteString(section, Key(L"BtnNextRect", n), RectText(RectOf(m_pObjects[0])));
    if (m_pObjects[1] && m_pParent) p->WriteString(section, Key(L"BtnBackRect", n), RectText(RectOf(m_pObjects[1])));
    if (m_pObjects[2] && m_pPrev) p->WriteString(section, Key(L"BtnPrevRect", n), RectText(RectOf(m_pObjects[2])));
    // From here on the keys carry no song number. Every entry writes them to the shared section,
    // so for the colours the song written last decides for the whole title.
    if (!p->WriteString(section, L"BtnColSel1", Bytes4(m_selectColour)) ||
        !p->WriteString(section, L"BtnColAct1", Bytes4(m_actionColour)))
        return 0;
    for (LPCWSTR key : {L"BtnNextCol", L"BtnPrevCol", L"BtnBackCol"})
        if (!p->WriteInt(section, key, 1)) return 0;
    for (LPCWSTR key : {L"BtnNextActMode", L"BtnPrevActMode", L"BtnBackActMode"})
        if (!p->WriteInt(section, key, 0)) return 0;
    return 1;
}

int CDVDMusicEntry::StorePage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context) {
    Report(callback, context, IDS_MUSIC_ENTRY_STORING, m_nItemNumber);
    CString prefix;
    prefix.Format(L"MUSCI_ENTRY_%d_%d", GetTitleNumber(), GetButtonNumber());
    // The menu's LoadPage reads the kind and the song path to construct the entry; the entry's own
    // LoadPage begins at the template number.
    ar << static_cast<LONG>(m_nKind) << m_strSongPath << static_cast<LONG>(m_nTemplate) << static_cast<LONG>(m_nPattern)
       << static_cast<LONG>(m_strBackgroundPath.IsEmpty() ? 0 : 1);
    CString background;
    if (m_background.IsValid()) {
        background = prefix + L"_BACKGROUND.BMP";
        const CString images = ProjectImageFolder(projectFolder, TRUE);
        if (!m_background.SaveBMP24(images + L"\\" + background)) return 0;
    }
    ar << background;
    for (int i = 0; i < 4; ++i) {
        CDVDText* t = GetText(i);
        // A missing text is stored as an empty string, so there are four pairs in every record, as
        // the loop in LoadPage expects.
        ar << static_cast<LONG>(m_textValues[i]) << (t ? t->m_strText : CString());
    }
    ar << static_cast<LONG>(m_bUserNamed) << m_pCaption->m_strText;
    static const CDVDText kEmpty;
    const CDVDText& t = GetText(0) ? *GetText(0) : kEmpty;
    WriteArchiveTextStyle(ar, t.m_font, t.m_colour, t.m_bShadow, t.m_nAlignment);
    WriteArchiveTextStyle(ar, m_buttonStyle.font, m_buttonStyle.colour, m_buttonStyle.shadow, m_buttonStyle.alignment);
    ar << static_cast<LONG>(m_nMusicVolume) << static_cast<LONG>(m_pPrevPage ? 1 : 0)
       << static_cast<LONG>(m_pNextPage ? 1 : 0);
    return 1;
}

int CDVDMusicEntry::LoadPage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context,
                             ProjectFormatCode format) {
    m_nItemNumber = ++CDVDItemManager::MediaProgressCounter;
    Report(callback, context, SecretTree ? IDS_SECRET_MUSIC_ENTRY_LOADING : IDS_MUSIC_ENTRY_LOADING, m_nItemNumber);
    int backgroundSet = 0;
    CString background;
    ar >> m_nTemplate >> m_nPattern >> backgroundSet >> background;
    if (IModelOwner* owner = ModelOwner()) owner->OnTemplateRead(this, TRUE);
    if (!background.IsEmpty())
        SetBackgroundImage(ProjectImageFolder(projectFolder, TRUE) + L"\\" + background);
    if (backgroundSet != 1) m_strBackgroundPath.Empty();
    // Replaces the texts PreparePage derived from the file, so the length shown after loading is
    // the stored one, even if the song has changed or is missing. Each pair is read even where the
    // page has no such text.
    for (int i = 0; i < 4; ++i) {
        CString text;
        ar >> m_textValues[i] >> text;
        if (CDVDText* t = GetText(i)) t->SetText(text, FALSE);
    }
    int userNamed = 0;
    CString name;
    ar >> userNamed >> name;
    SetName(name, FALSE, userNamed);
    DVDTEXTINFO style;
    ReadArchiveTextStyle(ar, format, style);
    for (int i = 0; i < 4; ++i) ApplyArchiveTextStyle(GetText(i), style);
    ReadArchiveTextStyle(ar, format, m_buttonStyle);
    int volume = 0;
    ar >> volume;
    m_nMusicVolume = volume;
    auto* page = dynamic_cast<CDVDMenu*>(m_pParent);
    // Comes last, so the owner sees the entry with its texts, styles and volume restored. It is
    // also given the first page of the list, or null when the parent is not a menu.
    if (IModelOwner* owner = ModelOwner())
        owner->OnItemLoaded(page ? page->GetFirstPageOfChain() : nullptr, this);
    return 1;
}
