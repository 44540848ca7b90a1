/*
 * Looks the owner up through the item manager at each message instead of storing it, and answers 0
 * when there is none.
 */
#include "app/model/model_owner.h"

#include "app/model/item.h"

IModelOwner* ModelOwner() {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    return manager ? manager->GetOwner() : nullptr;
}

int ShowModelMessage(const CString& text, UINT type, ModelMessageBox box) {
    IModelOwner* owner = ModelOwner();
    return owner ? owner->ShowMessage(text, type, box) : 0;
}

// The context must have been converted from an IModelOwner pointer, because the cast back assumes
// exactly that type.
BOOL ModelOwnerProgress(LPCWSTR text, int percent, void* owner) {
    if (owner) static_cast<IModelOwner*>(owner)->ShowProgress(text, percent);
    return TRUE;
}

CString ModelString(UINT id, LPCWSTR fallback) {
    CString text;
    if (!text.LoadString(id)) text = fallback ? fallback : L"";
    return text;
}
