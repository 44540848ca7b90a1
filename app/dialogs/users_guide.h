// The user's guide as the program's help: the folder of its pages ("authorstudio2") beside
// the program, opened in the desktop's browser by Help, F1 and the wizard's help button.
#pragma once

#include "platform/gui/afx/afxwin.h"

// Opens the guide of the program in `programFolder`. Without the guide it shows
// `missingTextId`; when no program on this system opens the guide, it says so and names
// the guide's page, for the user to open it by hand. FALSE when the guide was not opened.
BOOL ShowUsersGuide(const CString& programFolder, UINT missingTextId);

// The page the guide opens at: its contents page, or the guide's folder without one.
CString UsersGuidePage(const CString& programFolder);
