/*
 * Keeps the rows of a device combo box in step with a device list. Each row's item data points to
 * an entry that the list owns, so entries must outlive their rows. Filling rebuilds the rows,
 * selecting and choosing compare the entries behind them, and syncing adds or removes rows and
 * entries together.
 */
#include "app/capture/device_combo.h"

#include <cwchar>

namespace {

// GetItemData returns CB_ERR on failure, which arrives here as a non-null pointer.
CaptureDeviceEntry* EntryOfRow(CComboBox& combo, int row)
{
    return reinterpret_cast<CaptureDeviceEntry*>(combo.GetItemData(row));
}

// Leaves out input name and route, so all inputs of one card match that card's single entry in a
// list of present devices.
bool SameNameAndPath(const CaptureDeviceEntry* a, const CaptureDeviceEntry* b)
{
    return a && b && std::wcscmp(a->szName, b->szName) == 0 && std::wcscmp(a->szDevicePath, b->szDevicePath) == 0;
}

}  // namespace

BOOL IsSameCaptureDevice(const CaptureDeviceEntry* a, const CaptureDeviceEntry* b)
{
    if (!a || !b) return FALSE;
    if (a->nEntryKind != b->nEntryKind || std::wcscmp(a->szInputName, b->szInputName) != 0 ||
        std::wcscmp(a->szName, b->szName) != 0 || std::wcscmp(a->szDevicePath, b->szDevicePath) != 0)
        return FALSE;
    // The route counts only for crossbar inputs: two "Video Composite" inputs on routes 1 and 2
    // are different devices.
    return a->nEntryKind != CAPTURE_ENTRY_CROSSBAR_INPUT || a->nRouteIndex == b->nRouteIndex;
}

void FillDeviceCombo(CComboBox& combo, const CCaptureDeviceList& list)
{
    combo.ResetContent();
    // A card may carry two connectors of one kind (two composite inputs): their rows would
    // read alike, so each such input is numbered in list order ("Video Composite 1", "... 2").
    const auto sameInput = [](const CaptureDeviceEntry* a, const CaptureDeviceEntry* b) {
        return a->nEntryKind == b->nEntryKind && std::wcscmp(a->szInputName, b->szInputName) == 0 &&
               std::wcscmp(a->szName, b->szName) == 0;
    };
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        CaptureDeviceEntry* entry = list[i];
        int number = 0;
        int alike = 0;
        // With composite, S-Video and composite from one card, the entry at i = 2 gets alike 2 and
        // number 2, hence "Video Composite 2".
        for (INT_PTR j = 0; j < list.GetSize(); ++j) {
            if (!sameInput(list[j], entry)) continue;
            ++alike;
            if (j <= i) ++number;
        }
        CString input(entry->szInputName);
        if (alike > 1) input.AppendFormat(L" %d", number);
        CString text;
        if (entry->nEntryKind == CAPTURE_ENTRY_CROSSBAR_INPUT)
            text.Format(L"%s (%s) ", input.GetString(), entry->szName);
        else
            text.Format(L"%s", input.GetString());
        const int item = combo.AddString(text);
        // Uses the index AddString returned, as a sorted combo box may insert the row anywhere.
        combo.SetItemData(item, reinterpret_cast<DWORD_PTR>(entry));
    }
}

int SelectDeviceRow(CComboBox& combo, const CaptureDeviceEntry& current)
{
    for (int i = 0; i < combo.GetCount(); ++i) {
        if (IsSameCaptureDevice(EntryOfRow(combo, i), &current)) {
            combo.SetCurSel(i);
            return i;
        }
    }
    return -1;
}

CaptureDeviceEntry* ChosenOtherDevice(CComboBox& combo, const CaptureDeviceEntry& current)
{
    const int selected = combo.GetCurSel();
    if (selected < 0) return nullptr;
    CaptureDeviceEntry* entry = EntryOfRow(combo, selected);
    if (!entry || reinterpret_cast<DWORD_PTR>(entry) == static_cast<DWORD_PTR>(CB_ERR) ||
        IsSameCaptureDevice(entry, &current))
        return nullptr;
    return entry;
}

void SyncDeviceCombo(CComboBox& combo, CCaptureDeviceList& list, const CCaptureDeviceList& present)
{
    for (INT_PTR k = 0; k < present.GetSize(); ++k) {
        const CaptureDeviceEntry* given = present.GetAt(k);
        bool known = false;
        // Rows added in this loop are checked too, so a device given twice is added once.
        for (int i = 0; i < combo.GetCount() && !known; ++i) known = SameNameAndPath(EntryOfRow(combo, i), given);
        if (known) continue;
        const int item = combo.AddString(given->szName);
        // The list gets its own copy; entries in `present` stay with the caller.
        auto* copy = new CaptureDeviceEntry(*given);
        list.Add(copy);
        combo.SetItemData(item, reinterpret_cast<DWORD_PTR>(copy));
    }
    // Runs backwards so that deleting a row does not shift those still to be visited.
    for (int i = combo.GetCount() - 1; i >= 0; --i) {
        CaptureDeviceEntry* entry = EntryOfRow(combo, i);
        bool stillThere = false;
        for (INT_PTR k = 0; k < present.GetSize() && !stillThere; ++k) stillThere = SameNameAndPath(entry, present.GetAt(k));
        if (stillThere) continue;
        // The row's own entry goes with it.
        for (INT_PTR j = 0; j < list.GetSize(); ++j) {
            // Rows and list may differ in order, so the entry is found by its pointer, not by the
            // row number.
            if (list[j] == entry) {
                delete list[j];
                list.RemoveAt(j);
                break;
            }
        }
        combo.DeleteString(i);
    }
}
