// Identifiers of the test program's and the demo's dialog templates.
#pragma once

#define IDD_FORM 100
#define IDD_DEMO 101
#define IDC_NAME 1001
#define IDC_NOTES 1002
#define IDC_CHECK 1003
#define IDC_RADIO1 1004
#define IDC_RADIO2 1005
#define IDC_RADIO3 1006
#define IDC_COMBO 1007
#define IDC_OWNERDRAW 1008
#define IDC_LIST 1009
#define IDC_SCROLL 1010
