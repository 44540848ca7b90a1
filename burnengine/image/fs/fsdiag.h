// Developer diagnostics of the file-system layouts: keys held while a layout runs show its
// figures in message boxes, and a No to a Yes/No box cancels the build. The key state and the
// boxes come from the program's window layer: a program that has one links the platform's
// (fsdiag_ui.cpp), which reports no key held unless the platform's diagnostics setting is on
// (a test holds keys by injecting them); without one no key is held and nothing is shown.
#pragma once

#include <string>

namespace fs {

inline constexpr int kKeyControl = 0x11;

// What the diagnostics take from the window layer: whether a key is held ('A'..'Z' and
// '0'..'9' are their characters), and a message box with OK (type 0) or Yes and No (type 4)
// that answers the button's id (No is 7).
struct DiagnosticUi {
    bool (*keyHeld)(int virtualKey);
    int (*box)(const wchar_t* text, const wchar_t* title, unsigned type);
};
// Null: no window layer.
void SetDiagnosticUi(const DiagnosticUi* ui);

bool DiagnosticKeyHeld(int virtualKey);
// A box with an OK button.
void DiagnosticShow(const std::wstring& text, const wchar_t* title);
// A box with Yes and No; No sets the process-wide cancel flag and answers false.
bool DiagnosticAsk(const std::wstring& text, const wchar_t* title);
void ClearDiagnosticCancel();
bool DiagnosticCancelled();

}  // namespace fs
