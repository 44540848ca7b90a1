#include "burnengine/image/fs/fsdiag.h"

#include <atomic>

namespace fs {

namespace {
constexpr unsigned kBoxOk = 0, kBoxYesNo = 4;
constexpr int kAnswerNo = 7;
std::atomic<const DiagnosticUi*> g_ui{nullptr};
std::atomic<bool> g_cancelled{false};
}  // namespace

void SetDiagnosticUi(const DiagnosticUi* ui) { g_ui = ui; }

bool DiagnosticKeyHeld(int virtualKey) {
    const DiagnosticUi* ui = g_ui;
    return ui && ui->keyHeld(virtualKey);
}

void DiagnosticShow(const std::wstring& text, const wchar_t* title) {
    if (const DiagnosticUi* ui = g_ui) ui->box(text.c_str(), title, kBoxOk);
}

bool DiagnosticAsk(const std::wstring& text, const wchar_t* title) {
    const DiagnosticUi* ui = g_ui;
    if (!ui || ui->box(text.c_str(), title, kBoxYesNo) != kAnswerNo) return true;
    g_cancelled = true;
    return false;
}

void ClearDiagnosticCancel() { g_cancelled = false; }

bool DiagnosticCancelled() { return g_cancelled; }

}  // namespace fs
