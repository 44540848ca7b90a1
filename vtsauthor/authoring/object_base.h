// The disc objects' common base with its kind numbers, the button and chapter-point classes,
// and the file helpers the whole library shares.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

enum DiscObjectKind {
    kKindObject = 0,
    kKindMenu = 1,
    kKindNormalMenu = 2,
    kKindButton = 3,
    kKindTitle = 4,
    kKindMovieTitle = 5,  // reserved: the script never creates a plain movie title
    kKindSlideTitle = 6,
    kKindChapterTitle = 7,
    kKindMusicTitle = 8,
    kKindSlide = 9,
    kKindMusic = 10,
    kKindChapter = 11,
};

class CObjectBase {
public:
    virtual ~CObjectBase() = default;
    virtual int GetKind() const { return kKindObject; }
};

namespace vtsauthor {

class CDVDMenu;

class CDVDButton : public CObjectBase {
public:
    enum Direction { kUp = 1, kDown = 2, kLeft = 3, kRight = 4 };

    int GetKind() const override { return kKindButton; }

    int SetNeighbour(CDVDButton* button, int direction);
    CDVDButton* GetNeighbour(int direction) const;
    int SetLink(CObjectBase* object) {
        m_link = object;
        return 1;
    }
    CObjectBase* GetLink() const { return m_link; }
    int CheckNeighbours() const;

    void SetOwner(CDVDMenu* owner) { m_owner = owner; }
    CDVDMenu* GetOwner() const { return m_owner; }
    void SetRect(int left, int top, int right, int bottom) {
        m_left = left, m_top = top, m_right = right, m_bottom = bottom;
    }
    RECT GetRect() const { return RECT{m_left, m_top, m_right, m_bottom}; }
    void SetAutoAction(int value) { m_autoAction = value ? 1 : 0; }
    int GetAutoAction() const { return m_autoAction; }
    void SetColorSet(int set) { m_colorSet = set >= 1 && set <= 3 ? set : 1; }
    int GetColorSet() const { return m_colorSet; }

private:
    CDVDMenu* m_owner = nullptr;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    int m_autoAction = 0;
    int m_colorSet = 1;
    CDVDButton* m_up = nullptr;
    CDVDButton* m_down = nullptr;
    CDVDButton* m_left_ = nullptr;
    CDVDButton* m_right_ = nullptr;
    CObjectBase* m_link = nullptr;
};

}  // namespace vtsauthor

class CDVDTitleChapter;

class CDVDChapter : public CObjectBase {
public:
    enum Flags { kChapterPoint = 1, kLayerBoundary = 2 };
    int GetKind() const override { return kKindChapter; }

    int frame = -1;
    CDVDTitleChapter* owner = nullptr;
    int flags = 0;
};

// File helpers. Paths are Windows-style wide strings of at most MAX_PATH characters.
int ToShortPath(LPCWSTR longPath, wchar_t* buffer, int length);
int PathExists(LPCWSTR path, int fileFlag);
int AppendFile(LPCWSTR target, LPCWSTR source, void* buffer, DWORD bufferSize);
// A new empty temporary file with `prefix` in `folder`; "" when none could be made.
std::wstring MakeTempFile(const std::wstring& folder, const wchar_t* prefix);
int SplitList(const std::wstring& text, std::vector<std::wstring>& pieces);
// Removes one trailing backslash (or slash), as the platform's remove-backslash rule does
// for anything but a drive root.
void RemoveTrailingBackslash(std::wstring& path);
