// IModelOwner: everything the disc project model tells the program, through one interface.
// The model opens no window and sends no window message: the messages it has for the user,
// the progress of saving and loading a project, the notices of items read or changed and the
// one thing it asks (a font) go to the owner its item manager was made for. The program's
// windows implement it; tests record it. Without a manager or an owner nobody hears them.
#pragma once

#include "platform/base/cstring.h"
#include "platform/base/types.h"

class CDVDItem;
class CDVDMenu;
struct LOGFONTW;

// Which box shows a message: the program's own box or the class library's.
enum ModelMessageBox { MODEL_MESSAGE_PROGRAM = 0, MODEL_MESSAGE_LIBRARY = 1 };

class IModelOwner {
public:
    virtual ~IModelOwner() = default;

    // ---- Messages ----
    // Shows `text` with the button set `type` (MB_OK ...) in `box`; answers the button pressed.
    virtual int ShowMessage(const CString& text, UINT type, ModelMessageBox box) = 0;

    // ---- Progress ----
    // A step of saving or loading a project (one page): its status text and the share done,
    // 0 to 100. Reaches the owner when the caller passes ModelOwnerProgress as the callback.
    virtual void ShowProgress(LPCWSTR /*text*/, int /*percent*/) {}

    // ---- Notices ----
    // A new project was made; its title root is the tree's first item.
    virtual void OnProjectCreated(CDVDItem* /*titleRoot*/) {}
    // The disc-size estimate was worked out anew (the manager's m_totalSize).
    virtual void OnEstimateChanged() {}
    // An item was read from a project file: a menu, a title or a chapter, with the first page
    // of the page it stands on (null for a root and the opening movie).
    virtual void OnItemLoaded(CDVDMenu* /*parentPage*/, CDVDItem* /*item*/) {}
    // A page read its template choice: template and pattern (`withPattern`), or only the
    // template (an older project, whose pages take pattern 0).
    virtual void OnTemplateRead(CDVDMenu* /*page*/, BOOL /*withPattern*/) {}
    // A page was to be drawn but has no picture yet: a template should be chosen for it.
    virtual void OnTemplateWanted(CDVDMenu* /*page*/) {}

    // ---- Questions ----
    // The font of the owner's window, which new slide captions take their face and weight
    // from; FALSE when it has none.
    virtual BOOL GetFont(LOGFONTW& /*font*/) { return FALSE; }
};

// The owner of the item manager; null when there is no manager or it has no owner.
IModelOwner* ModelOwner();
// Shows `text` through the owner (0 when nobody hears it).
int ShowModelMessage(const CString& text, UINT type, ModelMessageBox box = MODEL_MESSAGE_PROGRAM);
// A progress callback for saving and loading projects that hands each step to the owner
// given as its context.
BOOL ModelOwnerProgress(LPCWSTR text, int percent, void* owner);
// The text of a string resource; `fallback` (or empty) when the id has none.
CString ModelString(UINT id, LPCWSTR fallback = nullptr);
