// CSplashWnd: the picture with the product version that stays up while the start-up checks
// run. At most one exists; any key or mouse press, or its timer 1, closes it. The start-up
// stops and restarts that timer around its checks.
#pragma once

#include "platform/gui/afx/afxwin.h"

class CSplashWnd : public CWnd {
public:
    static constexpr UINT_PTR kTimerId = 1;
    static constexpr UINT kFirstTimeoutMs = 750;
    // Drawing rectangles of the three texts, client pixels.
    static constexpr RECT kNoticeRect = {32, 286, 367, 303};
    static constexpr RECT kVersionRect = {298, 273, 380, 289};
    static constexpr RECT kEncoderRect = {32, 83, 323, 147};

    static void EnableSplashScreen(BOOL enable);
    static BOOL IsSplashScreenEnabled();
    // Creates the splash when allowed and none exists (owned by `parent`, or by none).
    static void ShowSplashScreen(CWnd* parent = nullptr);
    // Destroys the splash, then repaints the application's main window, if any.
    static void HideSplashScreen();
    // A key press or a mouse-button press while the splash is up closes it and is swallowed.
    static BOOL PreTranslateAppMessage(MSG* pMsg);
    // The splash now up, or null.
    static CSplashWnd* GetSplash() { return s_pSplashWnd; }
    // Timer 1 of the splash, stopped while a check or its message holds the splash on screen.
    static void StopTimer();
    static void RestartTimer(UINT ms);

    // "Version" + blank + the reshaped product version tag ("2, 3, 0, 0U" -> "2.300 ").
    static CString MakeVersionLine(const CString& versionTag);

    // A press on the splash itself closes it too.
    BOOL PreTranslateMessage(MSG* pMsg) override { return PreTranslateAppMessage(pMsg) || CWnd::PreTranslateMessage(pMsg); }

    const CString& GetNoticeLine() const { return m_strNotice; }
    const CString& GetVersionLine() const { return m_strVersion; }
    const CString& GetEncoderLine() const { return m_strEncoder; }

protected:
    CSplashWnd();
    ~CSplashWnd() override;
    BOOL Create(CWnd* pParent);
    void PostNcDestroy() override;

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);

    CBitmap m_bitmap;
    CFont m_font;
    CString m_strNotice;
    CString m_strEncoder;
    CString m_strVersion;

    static CSplashWnd* s_pSplashWnd;
    static BOOL s_bShowSplashWnd;

    DECLARE_MESSAGE_MAP()
};
