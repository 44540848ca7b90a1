// Movie titles in project files (page records, the older title description, the .dap page)
// and in the authoring script ("Menu%d" sections of chapter menus, the "Title%d" section).
#include <algorithm>
#include <cstring>

#include "app/base/private_profile.h"
#include "app/base/project_folders.h"
#include "app/model/archive_util.h"
#include "app/model/decoration.h"
#include "app/model/script_text.h"
#include "app/model/titles.h"
#include "app/resources/model_ids.h"
#include "pixel/filterinfo.h"
#include "platform/base/byteorder.h"
#include "platform/base/codepage.h"
#include "platform/kernel/archive.h"

namespace {

// The count of 100-ns units in one second; LoadExtra multiplies by it, so 12.5 s becomes
// 125000000.
constexpr int64_t kSecond = 10000000;
// Seconds an old archive's times may hold: their 100-ns counts must fit 64 bits. NaN fails too.
bool FitsTime(double seconds) { return seconds >= -9.0e11 && seconds <= 9.0e11; }
// Image-filter records: 2612 bytes in the current format (a 512-byte UTF-16 name, then the
// settings), 2356 bytes in older ones, whose name is 256 bytes in the ANSI code page.
constexpr size_t kFilterRecord = 2612;
// 256 + 2100 bytes. LoadPage uses this size for formats 3 to 8 and kFilterRecord for format 9.
constexpr size_t kOldFilterRecord = 2356;
constexpr size_t kFilterNameBytes = 512;
constexpr size_t kOldFilterNameBytes = 256;
// The settings block is equally long in both forms (2612 - 512 = 2356 - 256), which lets
// ConvertFilterRecord copy it whole.
constexpr size_t kFilterSettingsBytes = kFilterRecord - kFilterNameBytes;  // 2100

// A string that cannot be loaded, or is loaded empty, is replaced by the fallback, so the progress
// text does not depend on the resource.
CString LoadText(UINT id, LPCWSTR fallback) {
    CString text;
    if (!text.LoadString(id) || text.IsEmpty()) text = fallback;
    return text;
}

// Tells the progress callback which title page is stored or loaded.
void Report(ProjectProgressCallback callback, void* context, UINT id, LPCWSTR fallback, int itemNumber) {
    if (!callback) return;
    // The percentage is a whole number: item 3 of 8 gives 300 / 8 = 37. With an item count of 0 it
    // is 0, which avoids a division by zero.
    const int items = CDVDItemManager::ItemNumberCounter;
    callback(LoadText(id, fallback), items > 0 ? itemNumber * 100 / items : 0, context);
}

// An older filter record in the current form. Older files hold the ANSI name either in front
// of the settings or after them. A layout fits when its settings start with a valid enabled
// flag (0 or 1) and kind (0..7) and its name starts with text; zeroed settings fit either way,
// so the name decides first, then the settings alone, the front layout tried first each time.
// The name becomes UTF-16 (at most 255 units) and every setting moves to its place after the
// 512-byte name.
std::vector<BYTE> ConvertFilterRecord(const BYTE* old) {
    // Both values are read unsigned, so a stored negative number becomes very large and fails.
    auto valid = [](const BYTE* settings) {
        const uint32_t enabled = plat::GetLe32(settings), kind = plat::GetLe32(settings + 4);
        return enabled <= 1 && kind < kFilterKindCount;
    };
    const BYTE* frontSettings = old + kOldFilterNameBytes;
    const BYTE* backName = old + kFilterSettingsBytes;
    // A front layout starts with the name and has its settings at byte 256; a back layout starts
    // with the settings and has its name at byte 2100. The last branch picks the back layout only
    // when its settings alone are valid; when both or neither fit, the front one wins.
    bool front;
    if (valid(frontSettings) && old[0] >= 0x20) front = true;
    else if (valid(old) && backName[0] >= 0x20) front = false;
    else front = valid(frontSettings) || !valid(old);
    const BYTE* settings = front ? old + kOldFilterNameBytes : old;
    const BYTE* name = front ? old : old + kFilterSettingsBytes;
    std::vector<BYTE> record(kFilterRecord, 0);
    // A setting at offset k of the old block lands at 512 + k, so code that reads the current
    // format finds it at its usual offset.
    std::memcpy(record.data() + kFilterNameBytes, settings, kFilterSettingsBytes);
    const char* text = reinterpret_cast<const char*>(name);
    DIGITALFILTERINFO named{};
    // The old name may fill its 256 bytes without a terminator, hence the bounded length. The name
    // goes through a DIGITALFILTERINFO so that SetFilterName applies its length limit.
    SetFilterName(&named, plat::AnsiToWide(std::string_view(text, strnlen(text, kOldFilterNameBytes))));
    for (int i = 0; i < kFilterNameUnits; ++i) plat::PutLe16(record.data() + 2 * i, named.name[i]);
    return record;
}

using script_text::Key;
using script_text::Quoted;

}  // namespace

// ---- Project records ----

int CDVDChapterMenu::StorePage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback,
                               void* context) {
    // Movie path, edit values, music and own-audio flag are taken from the first page, whichever
    // page is stored. Every page record therefore has the same shape, and LoadPage reads these
    // fields on each page although it keeps the edit and music on the first alone.
    CDVDChapterMenu* first = GetFirstPage();
    Report(callback, context, IDS_MODEL_SAVING_MOVIE, L"ビデオアイテムを保存中です", m_nItemNumber);
    const CString images = ProjectImageFolder(projectFolder, TRUE) + L"\\";
    CString prefix;
    // Kind and number keep the picture files of different pages apart: a chapter page numbered 5
    // writes CHAPTER_MENU_5_BACKGROUND.BMP, a single movie numbered 5 MOVIE_5_BACKGROUND.BMP.
    prefix.Format(L"%ls_%d", m_nKind == DVDITEM_MOVIE_CHAPTERS ? L"CHAPTER_MENU" : L"MOVIE", GetNumber());
    // Kind and movie path must stay in front: Load reads these two itself before it calls LoadPage
    // for a following page, and LoadPage starts at the button count. The order and width of each
    // field are the file format, so a change here needs the same change there.
    ar << static_cast<LONG>(m_nKind) << first->m_strMoviePath << static_cast<LONG>(GetButtonCount())
       << static_cast<LONG>(m_nTemplate) << static_cast<LONG>(m_nPattern);
    CString background;
    // A page without a background stores an empty name, which LoadPage skips. A picture that
    // cannot be saved ends the whole store with 0.
    if (m_background.IsValid()) {
        background = prefix + L"_BACKGROUND.BMP";
        if (!m_background.SaveBMP24(images + background)) return 0;
    }
    ar << background;
    // The first flag tells whether the background came from a file path; LoadPage then goes
    // through SetBackgroundImage instead of only loading the bitmap.
    ar << static_cast<LONG>(m_strBackgroundPath.IsEmpty() ? 0 : 1) << static_cast<LONG>(m_bThumbnailMade)
       << static_cast<LONG>(m_bPictureChosen);
    CString picture;
    if (m_bThumbnailMade || m_bPictureChosen) {
        picture = prefix + L"_BUTTON.BMP";
        if (!CDVDButton::m_picture.SaveBMP24(images + picture)) return 0;
    }
    ar << picture;
    // The page takes over the first page's flag before it is written, so the object and its record
    // agree.
    m_bPoster = first->m_bPoster;
    ar << static_cast<LONGLONG>(m_itemImageTime) << static_cast<LONG>(m_bPoster);
    CString poster;
    if (m_bPoster) {
        poster = prefix + L"_POSTER";
        CDIB source;
        if (source.Load(m_strThumbnailSource)) source.SaveBMP24(images + poster);
    }
    ar << poster;
    // A page without text object 0 writes the fields of an empty text, because the reader expects
    // them in any case.
    CDVDText* text = GetText(0);
    static const CDVDText kEmpty;
    const CDVDText& t = text ? *text : kEmpty;
    ar << static_cast<LONG>(m_textValues[0]) << t.m_strText << static_cast<LONG>(m_bUserNamed)
       << m_pCaption->m_strText;
    // Two styles follow each other, first the page text's, then the buttons'; LoadPage reads them
    // in this order.
    WriteArchiveTextStyle(ar, t.m_font, t.m_colour, t.m_bShadow, t.m_nAlignment);
    WriteArchiveTextStyle(ar, m_buttonStyle.font, m_buttonStyle.colour, m_buttonStyle.shadow, m_buttonStyle.alignment);
    ar << static_cast<LONG>(m_bBackgroundMusic) << m_strMusicPath << static_cast<LONG>(m_nMusicPlayLength)
       << static_cast<LONG>(m_nMusicVolume);
    const MovieEditValues& e = first->m_edit;
    ar << static_cast<LONGLONG>(e.duration) << static_cast<LONGLONG>(e.inPoint) << static_cast<LONGLONG>(e.outPoint)
       << static_cast<LONGLONG>(e.timeValue) << static_cast<LONG>(e.extraValue) << static_cast<LONG>(e.displayMode)
       << static_cast<LONG>(e.fieldOrder) << static_cast<LONG>(e.filters.size());
    // Each record is padded with zeros or cut to 2612 bytes on a copy. The reader takes fixed-size
    // records, so one of another length would shift everything after it.
    for (const auto& record : e.filters) {
        std::vector<BYTE> r = record;
        r.resize(kFilterRecord, 0);
        ar.Write(r.data(), static_cast<UINT>(r.size()));
    }
    ar << first->m_music.m_strPath << static_cast<LONG>(first->m_bOwnAudio);
    for (CDVDButton* b : m_buttons)
        if (!b->Store(ar, projectFolder, callback, context)) return 0;
    // These two flags end the page record and are read by Load, not by LoadPage; the second
    // announces that another page's record follows.
    ar << static_cast<LONG>(m_pPrevPage ? 1 : 0) << static_cast<LONG>(m_pNextPage ? 1 : 0);
    return 1;
}

// Reads one page record from the button count up to the last chapter. Kind and movie path must
// already have been read by the caller, and the two page flags are left for it. It returns 0 on a
// value it rejects, while a filter record cut short throws an archive exception; what was set on
// the page by then stays set.
int CDVDChapterMenu::LoadPage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context,
                              ProjectFormatCode format) {
    if (format < 3 || format > 9) return 0;
    CDVDChapterMenu* first = GetFirstPage();
    // Counts up once per loaded page, and the new count serves as the item number in the progress
    // figure.
    m_nItemNumber = ++CDVDItemManager::MediaProgressCounter;
    if (SecretTree)
        Report(callback, context, IDS_MODEL_LOADING_SECRET_MOVIE, L"ダミービデオアイテムを読み込んでいます", m_nItemNumber);
    else
        Report(callback, context, IDS_MODEL_LOADING_MOVIE, L"ビデオアイテムを読み込んでいます", m_nItemNumber);
    const CString images = ProjectImageFolder(projectFolder, TRUE) + L"\\";
    int buttons = 0;
    ar >> buttons >> m_nTemplate >> m_nPattern;
    // Checked before anything else is taken from the record, as the count later drives the loop
    // that appends chapters.
    if (buttons < 0 || buttons > kChapterMenuCapacity) return 0;
    CString background, picture, poster;
    int backgroundSet = 0;
    ar >> background >> backgroundSet >> m_bThumbnailMade >> m_bPictureChosen >> picture;
    // The button picture and the poster are files of the project's image folder, stored by
    // their bare names; a remade thumbnail deletes the one it replaces, so a name reaching
    // outside that folder is a damaged record.
    if (!IsBareFileName(picture)) return 0;
    if (!background.IsEmpty()) {
        // A background that came from a path is set through SetBackgroundImage; another one is
        // loaded straight into the bitmap and brought to the 640 x 480 page size if it differs.
        if (backgroundSet == 1) {
            SetBackgroundImage(images + background);
        } else if (m_background.Load(images + background)) {
            if (m_background.GetWidth() != 640 || m_background.GetHeight() != 480) m_background.Resize(640, 480);
        }
    }
    // A picture that cannot be loaded does not fail the page; the paths then keep their present
    // values.
    if (!picture.IsEmpty() && CDVDButton::m_picture.Load(images + picture)) {
        m_strPicturePath = images + picture;
        m_strThumbnailFile = m_strPicturePath;
    }
    LONGLONG imageTime = 0;
    ar >> imageTime >> m_bPoster >> poster;
    if (!IsBareFileName(poster)) return 0;
    m_itemImageTime = imageTime;
    if (!poster.IsEmpty()) m_strThumbnailSource = images + poster;
    int userNamed = 0;
    CString text, caption;
    ar >> m_textValues[0] >> text >> userNamed >> caption;
    SetTextAllPages(0, text, FALSE, m_textValues[0]);
    // The caption names the whole title, so the following pages read it but do not apply it.
    if (first == this) SetName(caption, FALSE, userNamed);
    DVDTEXTINFO style;
    ReadArchiveTextStyle(ar, format, style);
    ApplyArchiveTextStyle(GetText(0), style);
    ReadArchiveTextStyle(ar, format, m_buttonStyle);
    if (IModelOwner* owner = ModelOwner()) owner->OnTemplateRead(this, TRUE);
    int volume = 0;
    ar >> m_bBackgroundMusic >> m_strMusicPath >> m_nMusicPlayLength >> volume;
    // The cast turns a negative volume into a huge unsigned number, so one comparison checks both
    // ends. A value out of range leaves the present volume as it is.
    if (static_cast<unsigned>(volume) <= 655535u) m_nMusicVolume = volume;
    // The edit is read into a local on each page to move the archive on by the same fields; it
    // reaches m_edit on the first page alone.
    MovieEditValues e;
    LONGLONG duration = 0, in = 0, out = 0, timeValue = 0;
    int filters = 0;
    ar >> duration >> in >> out >> timeValue >> e.extraValue >> e.displayMode >> e.fieldOrder >> filters;
    e.duration = duration;
    e.inPoint = in;
    e.outPoint = out;
    e.timeValue = timeValue;
    const size_t recordSize = format == 9 ? kFilterRecord : kOldFilterRecord;
    // A count the rest of the file cannot hold is a damaged record.
    if (filters < 0 || static_cast<ULONGLONG>(filters) * recordSize > ArchiveBytesLeft(ar)) return 0;
    for (int i = 0; i < filters; ++i) {
        std::vector<BYTE> raw(recordSize);
        if (ar.Read(raw.data(), static_cast<UINT>(recordSize)) != recordSize)
            AfxThrowArchiveException(CArchiveException::endOfFile);
        // Records in memory always have the current layout, whichever format they came from.
        e.filters.push_back(format == 9 ? raw : ConvertFilterRecord(raw.data()));
    }
    CString music;
    int ownAudio = 0;
    ar >> music >> ownAudio;
    if (first == this) {
        // The stored edit applies to the source found now; its size comes from the file.
        const int accepted = m_edit.accepted, width = m_edit.videoWidth, height = m_edit.videoHeight;
        m_edit = e;
        m_edit.accepted = accepted;
        m_edit.videoWidth = width;
        m_edit.videoHeight = height;
        m_bOwnAudio = ownAudio;
        m_music.SetFile(music);
        // A title that does not stand on a menu page reports a null page to the owner.
        auto* parentPage = dynamic_cast<CDVDMenu*>(m_pParent);
        if (IModelOwner* owner = ModelOwner())
            owner->OnItemLoaded(parentPage ? parentPage->GetFirstPageOfChain() : nullptr, this);
    }
    // The head of each chapter record is read here because the button has to be created with its
    // picture, time and frame before its own Load can read the rest. A kind other than chapter
    // ends the load.
    for (int i = 0; i < buttons; ++i) {
        int kind = 0;
        LONGLONG time = 0, frame = 0;
        CString name;
        ar >> kind >> time >> frame >> name;
        if (kind != DVDITEM_CHAPTER) return 0;
        CChapterButton* chapter = AppendChapterButton(images + name, time, frame);
        if (!chapter || !chapter->Load(ar, projectFolder, callback, context, format)) return 0;
    }
    UpdateSourceState();
    return 1;
}

// Reads the chain in a loop, one record per page, and grows a new page each time the record before
// announces one. This method does not remove the pages it has already grown when a later record
// fails.
int CDVDChapterMenu::Load(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context,
                          ProjectFormatCode format) {
    if (format < 3) return 0;
    m_pChainFirst = this;
    CDVDChapterMenu* page = this;
    for (;;) {
        if (!page->LoadPage(ar, projectFolder, callback, context, format)) return 0;
        int continues = 0, more = 0;
        // Both flags have to be read, but only the second decides whether the loop goes on.
        ar >> continues >> more;
        if (more == 0) break;
        int kind = 0;
        CString movie;
        // The movie path is read to step past it and then dropped, since StorePage repeats the
        // first page's path on each page.
        ar >> kind >> movie;
        if (kind != DVDITEM_MOVIE_SINGLE && kind != DVDITEM_MOVIE_CHAPTERS) return 0;
        // The cast relies on GrowPage giving a page of this same class.
        auto* next = static_cast<CDVDChapterMenu*>(page->GrowPage());
        if (!next) return 0;
        page = next;
    }
    // Layout and title kind are settled once, after the last page has been read.
    LayoutButtons();
    UpdateTitleKind();
    return 1;
}

// Takes nothing from the archive: the page gets template 1 and pattern 0, and the owner is told of
// them. LoadExtra ends with this call, so it must have set picture, edit and name before.
int CDVDChapterMenu::LoadDapPage(CArchive&, CString, ProjectProgressCallback callback, void* context,
                                 ProjectFormatCode) {
    m_nItemNumber = ++CDVDItemManager::MediaProgressCounter;
    Report(callback, context, IDS_MODEL_LOADING_MENU, L"メニューアイテムを読み込んでいます", m_nItemNumber);
    m_nTemplate = 1;
    m_nPattern = 0;
    if (IModelOwner* owner = ModelOwner()) owner->OnTemplateRead(this, FALSE);
    // Only the first page of a chain announces the title to the owner and checks its source.
    if (GetFirstPageOfChain() == this) {
        auto* parentPage = dynamic_cast<CDVDMenu*>(m_pParent);
        if (IModelOwner* owner = ModelOwner())
            owner->OnItemLoaded(parentPage ? parentPage->GetFirstPageOfChain() : nullptr, this);
        UpdateSourceState();
    }
    return 1;
}

// Formats 3 to 6 are turned away; the others read a range text and a thumbnail time in seconds
// from the archive. The picture is looked for in the project folder itself, not in its image
// folder.
int CDVDChapterMenu::LoadExtra(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context,
                               ProjectFormatCode format, const CString& pictureName, const CString& caption) {
    if (format >= 3 && format <= 6) return 0;
    ProjectImageFolder(projectFolder, TRUE);
    CString folder = projectFolder;
    // With trailing backslashes removed, exactly one separates folder and name, whether or not the
    // folder came with its own.
    folder.TrimRight(L"\\");
    const CString picture = folder + L"\\" + pictureName;
    SetPicture(picture);
    SetThumbnailSource(picture);
    CString range;
    double thumbnail = 0;
    ar >> range >> thumbnail;
    double inSeconds = -1, outSeconds = -1;
    // The range holds two numbers: "12.5,60" gives 12.5 and 60. If only one can be read, both go
    // back to -1, so that half a range is not applied.
    if (swscanf(range.GetString(), L"%lf,%lf", &inSeconds, &outSeconds) != 2) inSeconds = outSeconds = -1;
    if (!FitsTime(inSeconds) || !FitsTime(outSeconds) || !FitsTime(thumbnail)) return 0;  // a damaged record
    CDVDChapterMenu* first = GetFirstPage();
    // -1 stands for an end that is not set: the in point becomes 0 and the out point the duration.
    // "12.5,60" becomes 125000000 and 600000000.
    first->m_edit.inPoint = inSeconds == -1 ? 0 : static_cast<int64_t>(inSeconds * kSecond);
    first->m_edit.outPoint = outSeconds == -1 ? first->m_edit.duration : static_cast<int64_t>(outSeconds * kSecond);
    // The inner cast drops the fraction, so a thumbnail time of 12.9 s is kept as 120000000.
    m_itemImageTime = static_cast<int64_t>(static_cast<int64_t>(thumbnail) * kSecond);
    SetTextAllPages(0, caption, FALSE, m_textValues[0]);
    SetName(caption, FALSE, 1);
    // Set before the call below, which asks whether this page is the first of its chain.
    m_pChainFirst = this;
    return LoadDapPage(ar, projectFolder, callback, context, format);
}

// ---- Authoring script ----

int CDVDChapterMenu::WritePageSections(CPrivateProfile* p, const CString& workFolder) {
    const CString section = Key(L"Menu", GetNumber());
    if (!WriteMenuHead(p, workFolder, section)) return 0;
    int n = 0;
    // n is raised before each entry, so the entries count from 1 and n ends as the number written
    // under "Buttons".
    auto entry = [&](const RECT& r, const CString& link) {
        return script_text::WriteButtonEntry(p, section, ++n, r, L"0,0,0,0", link);
    };
    for (CDVDButton* b : m_buttons) {
        CString link;
        link.Format(L"2,%d,%d", b->GetTitleNumber(), b->GetButtonNumber());
        if (!entry(b->GetDisplayRect(), link)) return 0;
    }
    CString link;
    // The way back to the parent is written after the chapters, then the arrows to the previous
    // and next page. Where the mark or arrow object is absent, its entry is still written with an
    // empty rectangle.
    if (auto* parent = dynamic_cast<CDVDButton*>(m_pParent)) {
        link.Format(L"%d,%d,%d", 1, parent->GetNumber(), 0);
        CDVDObject* mark = GetObject(1);
        if (!entry(mark ? mark->GetDisplayRect() : RECT{0, 0, 0, 0}, link)) return 0;
    }
    if (m_pPrevPage) {
        link.Format(L"%d,%d,%d", 1, m_pPrevPage->GetNumber(), 0);
        CDVDObject* arrow = GetObject(3);
        if (!entry(arrow ? arrow->GetDisplayRect() : RECT{0, 0, 0, 0}, link)) return 0;
    }
    if (m_pNextPage) {
        link.Format(L"%d,%d,%d", 1, m_pNextPage->GetNumber(), 0);
        CDVDObject* arrow = GetObject(4);
        if (!entry(arrow ? arrow->GetDisplayRect() : RECT{0, 0, 0, 0}, link)) return 0;
        // The next page writes its own menu section and in turn calls the one after it. It writes
        // no title section, as WriteScript leaves that to the first page of the chain.
        m_pNextPage->WriteScript(p, workFolder);
    }
    if (!p->WriteInt(section, L"Buttons", n)) return 0;
    return 1;
}

int CDVDChapterMenu::WriteTitleSection(CPrivateProfile* p) {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    const bool continuous = manager && manager->m_bContinuous;
    const int last = CDVDItemManager::TitleCounter;
    int number = 0;
    CString section;
    if (m_nKind == DVDITEM_MOVIE_CHAPTERS) {
        CChapterButton* firstChapter = GetChapter(0);
        // A title with chapters is numbered by its first chapter and has this menu page as its
        // root menu; without chapters the number falls back to m_nNumber.
        number = firstChapter ? firstChapter->GetNumber() : m_nNumber;
        section = Key(L"Title", number);
        if (!p->WriteInt(section, L"KindID", 2) || !p->WriteInt(section, L"RootMenu", GetNumber())) return 0;
        if (continuous && number != last && !p->WriteInt(section, L"NextTitle", SecretTree ? 0 : number + 1))
            return 0;
    } else {
        number = GetNumber();
        section = Key(L"Title", number);
        int root = 0;
        // The root menu is the parent's number if the parent is a button, otherwise that of the
        // manager's title root, and 0 without either.
        if (auto* parent = dynamic_cast<CDVDButton*>(m_pParent))
            root = parent->GetNumber();
        else if (manager && manager->GetTitleRoot())
            root = manager->GetTitleRoot()->GetNumber();
        if (!p->WriteInt(section, L"KindID", 0) || !p->WriteInt(section, L"RootMenu", root)) return 0;
        if (continuous) {
            // With continuous play, title 2 of 4 leads to 3 and title 4 gets 0. An opening movie
            // that is title 1 leads to 2, or gets no NextTitle when the title menu comes first. A
            // secret title gets 0 and a UserOperation value.
            const bool opening = manager && manager->m_bOpeningMovieEnabled && manager->GetOpeningMovie() == this;
            if (number == 1 && opening) {
                if (!manager->m_bTitleMenuFirst && !p->WriteInt(section, L"NextTitle", 2)) return 0;
            } else if (SecretTree) {
                if (!p->WriteInt(section, L"NextTitle", 0) || !p->WriteInt(section, L"UserOperation", 167)) return 0;
            } else if (!p->WriteInt(section, L"NextTitle", number == last ? 0 : number + 1)) {
                return 0;
            }
        }
    }
    if (!p->WriteString(section, L"Video", Quoted(m_strVideoOutput))) return 0;
    // A title without sound names no audio file (the reader wants an existing file for a name).
    if (!m_strAudioOutput.IsEmpty() && !p->WriteString(section, L"Audio", Quoted(m_strAudioOutput))) return 0;
    if (!m_strSyncFile.IsEmpty() && !p->WriteString(section, L"Sync", Quoted(m_strSyncFile))) return 0;
    if (m_nKind != DVDITEM_MOVIE_CHAPTERS) return 1;
    const int count = GetChapterCount();
    if (!p->WriteInt(section, L"Chapters", count)) return 0;
    CString frames;
    int64_t base = 0;
    int i = 0;
    // The frames are written relative to the first chapter: 300, 450 and 900 become "0,150,600".
    // Each frame number is brought up to date before it is read, the first one above all, as it is
    // the base for the others.
    for (CChapterButton* c = GetChapter(0); c; c = c->GetNextChapter(), ++i) {
        c->UpdateFrameNumber();
        if (i == 0) base = c->m_chapterFrame;
        CString one;
        one.Format(L"%ld,", static_cast<long>(c->m_chapterFrame - base));
        frames += one;
    }
    // Drops the comma after the last number; without chapters the text is empty and is written
    // like that.
    if (!frames.IsEmpty()) frames = frames.Left(frames.GetLength() - 1);
    return p->WriteString(section, L"ChapterFrame", frames);
}

// Each page of a chapter title writes its menu section, but only the first page adds the title
// section. Since the first page's call runs through the following pages, that section comes after
// the menu sections of the whole chain.
int CDVDChapterMenu::WriteScript(CPrivateProfile* p, const CString& workFolder) {
    if (!p) return 0;
    if (m_nKind == DVDITEM_MOVIE_CHAPTERS && !WritePageSections(p, workFolder)) return 0;
    if (GetFirstPageOfChain() != this) return 1;
    return WriteTitleSection(p);
}
