// CDVDMenu: a menu page of the disc project, as far as the timelines use it: its buttons in
// order, its rendered picture, its background music and its moving-thumbnail switch. The
// page chain, storing and loading belong to the full page class. A page is also a button:
// a title's first page stands as the title's button on its parent menu.
#pragma once

#include <vector>

#include "app/model/button.h"
#include "app/model/item.h"
#include "app/pictures/dib/dib.h"

class CDVDMenu : public CDVDButton {
public:
    CDVDMenu();
    ~CDVDMenu() override;

    // ---- CDVDItem ----
    int Store(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) override;
    int Load(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
             ProjectFormatCode format) override;
    int LoadDap(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                ProjectFormatCode format) override;
    void ResetReturnTarget() override {}
    void ResolveReturnTarget() override {}
    RECT GetBoundingRect() override;
    int Render(CDIB* canvas) override;
    void Delete() override;

    // The page's button at `index`; null outside 0..count − 1.
    CDVDButton* GetButton(int index) const;
    int GetButtonCount() override { return static_cast<int>(m_buttons.size()); }
    // A plain menu has no moving thumbnails.
    virtual BOOL HasMovingThumbnails() { return FALSE; }
    CString GetMusicFilePath() const { return m_strMusicPath; }
    // Unlinks the button from the page and deletes it.
    void RemoveButton(CDVDButton* button);
    // Appends a button the page then owns.
    void AddButton(CDVDButton* button);

    CDIB m_picture;              // the rendered page
    BOOL m_bBackgroundMusic = FALSE;
    BOOL m_bMotionThumbnail = FALSE;
    int m_nMusicPlayLength = 0;  // seconds of the page's music; 0 or less: the whole file
    CString m_strMusicPath;

private:
    std::vector<CDVDButton*> m_buttons;
};
