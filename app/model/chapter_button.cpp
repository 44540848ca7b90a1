// Chapter buttons: frame numbers, numbering, names and the chapter record of project files.
#include "app/model/chapter_button.h"

#include <cmath>
#include <cstdint>

#include "app/base/project_folders.h"
#include "app/model/chapter_menu.h"

int64_t CChapterButton::FrameOf(int64_t time, CTVStandard standard) {
    const double d = static_cast<double>(standard.FrameDuration());
    const double frame = static_cast<double>(time) / d + 0.5;
    // Frame numbers are 32-bit; a time beyond them (from a damaged file) takes the nearest end.
    if (frame >= 2147483648.0) return INT32_MAX;
    if (frame <= -2147483649.0) return INT32_MIN;
    return static_cast<int64_t>(static_cast<int32_t>(frame));
}

void CChapterButton::SetChapterTime(int64_t time) {
    m_chapterTime = time;
    UpdateFrameNumber();
}

void CChapterButton::UpdateFrameNumber() {
    m_chapterFrame = FrameOf(m_chapterTime, ProjectTVStandard());
}

void CChapterButton::SetDefaultName(int page) {
    if (m_bUserNamed) return;
    CString name;
    name.Format(L"Chapter%d", m_nIndex + 6 * page + 1);
    SetName(name, TRUE, 0);
}

void CChapterButton::AssignNumber() { m_nNumber = CDVDItemManager::TitleCounter; }

CDVDChapterMenu* CChapterButton::GetTitlePage() const { return dynamic_cast<CDVDChapterMenu*>(m_pParent); }

int CChapterButton::GetTitleNumber() {
    CDVDChapterMenu* page = GetTitlePage();
    CDVDButton* first = page ? page->GetFirstPage()->GetButton(0) : nullptr;
    return first ? first->GetNumber() : GetNumber();
}

int CChapterButton::GetButtonNumber() {
    auto* page = dynamic_cast<CDVDMenu*>(m_pParent);
    if (!page) return m_nIndex + 1;
    int position = 0;
    for (CDVDMenu* p = page->GetFirstPageOfChain(); p && p != page; p = p->GetNextPage()) ++position;
    return position * page->GetCapacity() + m_nIndex + 1;
}

int CChapterButton::CreateChapter(CDVDItem* parent, int index, LPCWSTR thumbnailPath, int64_t time) {
    if (parent) SecretTree = parent->SecretTree;
    SetChapterTime(time);
    m_picture.Load(thumbnailPath);
    m_strThumbnailPath = thumbnailPath ? thumbnailPath : L"";
    if (!Create(parent, index, 0)) return 0;
    CString name;
    name.Format(L"Chapter%d", index + 1);
    SetName(name, FALSE, 0);
    m_nKind = DVDITEM_CHAPTER;
    return 1;
}

int CChapterButton::Store(CArchive& ar, CString projectFolder, ProjectProgressCallback, void*) {
    CDVDChapterMenu* page = GetTitlePage();
    ar << static_cast<LONG>(m_nKind) << static_cast<LONGLONG>(m_chapterTime) << static_cast<LONGLONG>(m_chapterFrame);
    CString name;
    name.Format(L"CHAPTER_BUTTON_%d_%d_BUTTON.BMP", page ? page->GetNumber() : -1,
                page ? page->GetChapterIndex(this) : -1);
    // A chapter without a picture (its thumbnail could not be read) is stored with its name only.
    // A picture that cannot be written fails the save: answering 1 would report a project
    // saved whose chapter picture is missing.
    if (m_picture.IsValid() &&
        !m_picture.SaveBMP24(ProjectImageFolder(projectFolder, TRUE) + L"\\" + name))
        return 0;
    ar << name;
    ar << static_cast<LONG>(m_bUserNamed) << m_pCaption->m_strText;
    return 1;
}

int CChapterButton::Load(CArchive& ar, CString, ProjectProgressCallback, void*, ProjectFormatCode) {
    int userNamed = 0;
    CString caption;
    ar >> userNamed >> caption;
    SetName(caption, TRUE, userNamed);
    CDVDChapterMenu* page = GetTitlePage();
    if (IModelOwner* owner = ModelOwner()) owner->OnItemLoaded(page ? page->GetFirstPage() : nullptr, this);
    return 1;
}
