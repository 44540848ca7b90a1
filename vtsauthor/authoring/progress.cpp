#include "vtsauthor/authoring/progress.h"

#include <cwchar>

AuthoringProgressState& AuthoringProgress() {
    static AuthoringProgressState state;
    return state;
}

void ClearAuthoringProgress() {
    auto& p = AuthoringProgress();
    p.stage = p.itemCount = p.itemIndex = p.percent = 0;
    p.text[0] = 0;
    p.scale = p.offset = 0.0;
    p.cancel = 0;
}

void SetAuthoringText(const wchar_t* text) {
    auto& p = AuthoringProgress();
    std::wcsncpy(p.text, text ? text : L"", MAX_PATH);
    p.text[MAX_PATH] = 0;
}

int ReportAuthoringProgress() {
    auto& p = AuthoringProgress();
    if (!p.callback) return 1;
    int result = p.callback(p.stage, p.itemCount, p.itemIndex, p.percent, p.user, p.text);
    if (result == 0) p.cancel = 1;
    return result;
}

int SetAuthoringPercent(int stepPercent) {
    auto& p = AuthoringProgress();
    p.percent = static_cast<int>(stepPercent * p.scale * 0.01 + p.offset);
    return ReportAuthoringProgress();
}
