// Skinned push buttons whose whole face is a bitmap: CBmpButton (one bitmap per draw state,
// hover, latching on-state, auto-repeat, double click as a second press), CBmpMaskButton
// (shaped by a black-and-white mask), CBmpToggleButton (two complete bitmap sets), the
// caption buttons CBmpMaskTextButton and CBmpMaskTopMenuButton, and the radio group
// CGroupCtrl of CGroupButton members. Dialogs subclass their template buttons with these.
// User-interface thread only.
#pragma once

#include <functional>

#include "platform/base/wintime.h"
#include "platform/gui/afx/afxwin.h"

// Draw states of CBmpButton (index into its bitmap and identifier tables).
enum BmpButtonState {
    BMPBTN_NORMAL = 0,
    BMPBTN_ON = 1,
    BMPBTN_PUSHED = 2,
    BMPBTN_FOCUS = 3,
    BMPBTN_DISABLED = 4,
    BMPBTN_HOVER = 5,
    BMPBTN_STATES = 6,
};

// Makes `font` from the control's own font with its height set to 12 pixels (sign kept); a
// control without a font, or with a height of 0, takes its dialog's font. FALSE when no
// font could be made.
BOOL MakeCaptionFont(HWND control, CFont* font);

class CBmpButton : public CButton {
public:
    // The auto-repeat timer's identifier.
    static constexpr UINT_PTR kRepeatTimer = 123;

    CBmpButton();
    ~CBmpButton() override;

    void PreSubclassWindow() override;
    // Six resource identifiers (normal, on, pushed, focus, disabled, hover; 0 for none).
    // The window takes the size of the normal bitmap.
    virtual BOOL LoadBitmaps(UINT normal, UINT on, UINT pushed, UINT focus, UINT disabled, UINT hover);
    // Six bitmap handles in the same order; they stay with the caller.
    virtual BOOL SetBitmaps(HBITMAP normal, HBITMAP on, HBITMAP pushed, HBITMAP focus, HBITMAP disabled,
                            HBITMAP hover);
    // Client coordinates; right and bottom edges included.
    virtual BOOL HitTest(int x, int y);
    void SetOnState(BOOL on);
    BOOL GetOnState() const { return m_bOn; }
    void SetRepeatTiming(BOOL enable, UINT intervalMs);

    int GetDrawState() const { return m_nDrawState; }
    BOOL OwnsBitmaps() const { return m_bOwnsBitmaps; }
    // The size of the normal face (0 x 0 without one); a window smaller than it cuts the face.
    SIZE GetFaceSize() const;
    // Whether the disabled face is a plate several buttons share: the normal face's symbol is
    // then drawn faintly over it, so a disabled button still shows what it does.
    void SetSharedDisabledFace(BOOL shared) { m_bSharedDisabledFace = shared; }
    // The interval the repeat timer was last started with (0 when stopped).
    UINT GetRepeatTimerInterval() const { return m_nRunningInterval; }

    void DrawItem(LPDRAWITEMSTRUCT dis) override;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The tick count the repeat cadence is measured with.
    virtual DWORD CurrentTick() { return ::GetTickCount(); }
    // Chooses the draw state for a draw request (state choice and fallback).
    void ChooseDrawState(UINT itemState);
    // TRUE while the control shows itself pressed with the release point inside.
    BOOL IsPressedInside(CPoint point);
    void ReleaseBitmap(int state);
    void SendDirectCommand();
    void StartRepeatTimer(UINT interval);
    void StopRepeatTimer();

    void OnMouseMove(UINT flags, CPoint point);
    LRESULT OnMouseHover(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);

    UINT_PTR m_nID[BMPBTN_STATES] = {};
    CBitmap m_bitmaps[BMPBTN_STATES];
    bool m_bOwned[BMPBTN_STATES] = {};
    int m_nDrawState = BMPBTN_NORMAL;
    BOOL m_bDoubleClick = FALSE;
    BOOL m_bOn = FALSE;
    BOOL m_bRepeat = FALSE;
    UINT m_nRepeatInterval = 0;
    DWORD m_dwPressTick = 0;
    BOOL m_bPressed = FALSE;
    BOOL m_bRepeatFiring = FALSE;
    BOOL m_bOwnsBitmaps = TRUE;
    BOOL m_bSharedDisabledFace = FALSE;
    UINT m_nRunningInterval = 0;

    DECLARE_MESSAGE_MAP()
};

class CBmpMaskButton : public CBmpButton {
public:
    CBmpMaskButton() = default;
    ~CBmpMaskButton() override = default;

    // The shape: mask pixels brighter than 0x040404 belong to the button. 0 does nothing.
    virtual void SetMaskBitmap(UINT id);
    // The same from a handle that stays with the caller; null does nothing.
    void SetMaskBitmapHandle(HBITMAP mask);
    BOOL HitTest(int x, int y) override;
    BOOL HasMask() const { return m_bMaskSet; }
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    // The region of a mask's bright pixels (built from runs of pixels), or null.
    static HRGN BuildMaskRegion(HBITMAP mask);

protected:
    void ApplyMask(HBITMAP mask);
    void ClipToMask(HDC dc);
    // Draws the button into an off-screen bitmap of the item's size, lets `overlay` draw on it
    // (its whole rectangle given), then copies it, inside the mask, to the item's place.
    void DrawItemWithOverlay(LPDRAWITEMSTRUCT dis, const std::function<void(CDC*, const RECT&)>& overlay);

    CRgn m_rgnMask;
    BOOL m_bMaskSet = FALSE;
};

class CBmpToggleButton : public CBmpMaskButton {
public:
    CBmpToggleButton() = default;
    // Six off-set bitmaps, the off mask, six on-set bitmaps, the on mask.
    BOOL SetToggleBitmaps(UINT off0, UINT off1, UINT off2, UINT off3, UINT off4, UINT off5, UINT offMask, UINT on0,
                          UINT on1, UINT on2, UINT on3, UINT on4, UINT on5, UINT onMask);
    int GetToggle() const { return m_nToggle; }
    void SetToggle(BOOL on);

protected:
    void LoadToggleSet();
    void OnLButtonUp(UINT flags, CPoint point);

    UINT m_nToggleIDs[14] = {};
    int m_nToggle = 0;

    DECLARE_MESSAGE_MAP()
};

class CBmpMaskTextButton : public CBmpMaskButton {
public:
    CBmpMaskTextButton();
    ~CBmpMaskTextButton() override;

    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    void SetCaption(const CString& caption);
    const CString& GetCaption() const { return m_strCaption; }
    COLORREF SetTextColor(COLORREF color);
    COLORREF SetPushedTextColor(COLORREF color);
    COLORREF SetHoverTextColor(COLORREF color);
    COLORREF SetDisabledTextColor(COLORREF color);
    // Takes the font handle (borrowed); the held one is deleted (TRUE) or detached (FALSE).
    HFONT SetTextFont(HFONT font, BOOL deletePrevious);
    HFONT GetTextFont() const { return static_cast<HFONT>(m_font.GetSafeHandle()); }
    // Offsets added to the caption rectangle in draw states 0, 2, 3, 4 and 5.
    void SetTextRect(int state, int left, int top, int right, int bottom);
    void SetTextPos(int state, int x, int y) { SetTextRect(state, x, y, 0, 0); }
    void SetMultiLine(BOOL multi) { m_bMultiLine = multi ? 1 : 0; }

    // Draws the caption over `rect` as draw state `state` shows it.
    void DrawCaption(CDC* dc, const RECT& rect, int state);

protected:
    CString m_strCaption;
    CFont m_font;
    // A font given with SetTextFont belongs to the caller: detached, never deleted, here.
    bool m_bFontBorrowed = false;
    COLORREF m_crText = 0xFFFFFF;
    COLORREF m_crPushed = 0xFFFFFF;
    COLORREF m_crHover = 0xFFFFFF;
    COLORREF m_crDisabled = 0x808080;
    int m_offsets[BMPBTN_STATES][4] = {};
    BYTE m_bMultiLine = 0;
};

class CBmpMaskTopMenuButton : public CBmpMaskButton {
public:
    CBmpMaskTopMenuButton();

    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    void SetTitle(const CString& title) { m_strTitle = title; }
    const CString& GetTitle() const { return m_strTitle; }
    void SetDescription(const CString& text) { m_strDescription = text; }
    COLORREF SetTextColor(COLORREF color);
    COLORREF SetPushedTextColor(COLORREF color);
    COLORREF SetHoverTextColor(COLORREF color);
    COLORREF SetOnTextColor(COLORREF color);
    void SetTextOffset(int state, int x, int y);
    void DrawCaptions(CDC* dc, int state);

    static constexpr RECT kTitleRect = {84, 12, 306, 47};
    static constexpr RECT kDescriptionRect = {314, 12, 606, 47};

protected:
    CString m_strTitle;
    CString m_strDescription;
    CFont m_titleFont;
    CFont m_descriptionFont;
    COLORREF m_crText = 0xFFFFFF;
    COLORREF m_crPushed = 0xFFFFFF;
    COLORREF m_crHover = 0xFFFFFF;
    COLORREF m_crOn = 0xFFFFFF;
    POINT m_offsets[BMPBTN_STATES] = {};
};

class CGroupCtrl;

// Group draw states.
enum GroupButtonState {
    GRPBTN_NORMAL = 0,
    GRPBTN_SELECTED = 1,
    GRPBTN_FOCUS = 2,
    GRPBTN_DISABLED = 3,
    GRPBTN_DISABLED_SELECTED = 4,
    GRPBTN_HOVER = 5,
    GRPBTN_HOVER_SELECTED = 6,
    GRPBTN_STATES = 7,
};

class CGroupButton : public CBmpMaskTextButton {
public:
    CGroupButton() = default;

    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    BOOL HitTest(int x, int y) override;
    // Only the first mask shapes the button; later calls do nothing.
    void SetMaskBitmap(UINT id) override;

    // Seven resource identifiers in group-state order; the window takes the first's size.
    void SetGroupBitmaps(const UINT ids[GRPBTN_STATES]);
    void SetSelected(BOOL selected) { m_bSelected = selected; }
    BOOL IsSelected() const { return m_bSelected; }
    int GetGroupState() const { return m_nGroupState; }
    void SetGroup(CGroupCtrl* group) { m_pGroup = group; }

    // The caption state shown for a group state.
    static int CaptionState(int groupState);

protected:
    void DrawFace(CDC* dc, int width, int height);
    void OnMouseMove(UINT flags, CPoint point);
    LRESULT OnMouseHover(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    void OnLButtonUp(UINT flags, CPoint point);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

    UINT m_nGroupIDs[GRPBTN_STATES] = {};
    int m_nGroupState = GRPBTN_NORMAL;
    BOOL m_bSelected = FALSE;
    CGroupCtrl* m_pGroup = nullptr;

    DECLARE_MESSAGE_MAP()
};

// A radio group of CGroupButton members (not a window; the members belong to the dialog).
class CGroupCtrl {
public:
    CGroupCtrl() = default;
    virtual ~CGroupCtrl() = default;

    // Seven group-state bitmap identifiers (0 for none) and a mask identifier (0 for none).
    void AddButton(CGroupButton* button, UINT normal, UINT on, UINT focus, UINT disabled, UINT disabledOn,
                   UINT hover, UINT hoverOn, UINT mask);
    // Selects the member at `index`; an index outside the group changes nothing and
    // answers FALSE.
    BOOL SelectButton(int index);
    int GetCheckedIndex() const;
    void OnButtonClicked(CGroupButton* button);
    int GetRememberedIndex() const { return m_nSelected; }
    int GetCount() const { return m_nCount; }
    CGroupButton* GetButton(int index) const;

protected:
    int m_nSelected = 0;
    int m_nCount = 0;
    CArray<CGroupButton*, CGroupButton*> m_buttons;
};
