// The model's owner as the tests see it: everything the model tells is recorded in order, a
// message is answered with a chosen button, and the owner's font is one the test sets. And
// the project settings the tests make their managers with.
#pragma once

#include <string>
#include <vector>

#include "app/model/item.h"
#include "platform/gui/gdi/gdi.h"

namespace modeltest {

struct OwnerEvent {
    enum Kind { MESSAGE, PROGRESS, PROJECT_CREATED, ESTIMATE_CHANGED, ITEM_LOADED, TEMPLATE_READ, TEMPLATE_WANTED };
    Kind kind;
    std::wstring text;  // a message's or progress step's text
    int value = 0;      // a message's button set, a step's percentage, a template's pattern flag
    int box = 0;        // the box a message asks for
    const void* page = nullptr;
    const void* item = nullptr;
};

class RecordingOwner : public IModelOwner {
public:
    int ShowMessage(const CString& text, UINT type, ModelMessageBox box) override {
        events.push_back({OwnerEvent::MESSAGE, text.GetString(), static_cast<int>(type), box});
        return answer;
    }
    void ShowProgress(LPCWSTR text, int percent) override {
        events.push_back({OwnerEvent::PROGRESS, text ? text : L"", percent});
    }
    void OnProjectCreated(CDVDItem* titleRoot) override {
        events.push_back({OwnerEvent::PROJECT_CREATED, L"", 0, 0, nullptr, titleRoot});
    }
    void OnEstimateChanged() override { events.push_back({OwnerEvent::ESTIMATE_CHANGED, L""}); }
    void OnItemLoaded(CDVDMenu* parentPage, CDVDItem* item) override {
        events.push_back({OwnerEvent::ITEM_LOADED, L"", 0, 0, parentPage, item});
    }
    void OnTemplateRead(CDVDMenu* page, BOOL withPattern) override {
        events.push_back({OwnerEvent::TEMPLATE_READ, L"", withPattern ? 1 : 0, 0, page});
    }
    void OnTemplateWanted(CDVDMenu* page) override { events.push_back({OwnerEvent::TEMPLATE_WANTED, L"", 0, 0, page}); }
    BOOL GetFont(LOGFONTW& out) override {
        if (!hasFont) return FALSE;
        out = font;
        return TRUE;
    }

    // The events of one kind, in order.
    std::vector<OwnerEvent> Of(OwnerEvent::Kind kind) const {
        std::vector<OwnerEvent> out;
        for (const OwnerEvent& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    // The texts of the messages shown, in order.
    std::vector<std::wstring> Messages() const {
        std::vector<std::wstring> out;
        for (const OwnerEvent& e : Of(OwnerEvent::MESSAGE)) out.push_back(e.text);
        return out;
    }

    std::vector<OwnerEvent> events;
    int answer = 1;  // IDOK
    bool hasFont = false;
    LOGFONTW font{};
};

// Settings of a test project: the TV standard and the work folder (none by default).
inline CProjectSettings Settings(CTVStandard tv = CTVStandard::NTSC, const CString& workFolder = CString()) {
    CProjectSettings s;
    s.tvStandard = tv;
    s.workFolder = workFolder;
    return s;
}

// The manager made anew for `owner` with `settings`.
inline CDVDItemManager* FreshManager(IModelOwner* owner, CProjectSettings settings = Settings()) {
    CDVDItemManager::DestroyInstance();
    return CDVDItemManager::GetInstance(owner, settings);
}

}  // namespace modeltest
