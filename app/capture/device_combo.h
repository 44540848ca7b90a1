// The device list of a capture window shown in its device combo box: each row holds one entry
// of the window's list as its item data. The capture window and the wizard's camera page keep
// their devices the same way.
#pragma once

#include "app/capture/capture_types.h"
#include "platform/gui/afx/afxwin.h"

// Whether two entries name the same capture input: kind, input, device name and path alike,
// and for a crossbar input the same route. Null never matches.
BOOL IsSameCaptureDevice(const CaptureDeviceEntry* a, const CaptureDeviceEntry* b);

// The combo box filled with the list's entries in order, a crossbar input shown as
// "input (device) ", any other entry by its input name; inputs that would read alike are
// numbered in list order ("input 1 (device) ", "input 2 (device) ").
void FillDeviceCombo(CComboBox& combo, const CCaptureDeviceList& list);

// Selects the row of the device `current` names; the row, or -1 when no row shows it.
int SelectDeviceRow(CComboBox& combo, const CaptureDeviceEntry& current);

// The entry of the selected row when it names another device than `current`; null when no
// row is selected or the row is the current device.
CaptureDeviceEntry* ChosenOtherDevice(CComboBox& combo, const CaptureDeviceEntry& current);

// Brings the rows and the list in line with the devices `present` (compared by device name
// and path): a device not shown yet gets a row (by its name) and a copy in the list; a row
// whose device is gone goes, with its entry.
void SyncDeviceCombo(CComboBox& combo, CCaptureDeviceList& list, const CCaptureDeviceList& present);
