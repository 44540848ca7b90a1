// Resource ids of dxinstaller.
#pragma once

#define IDD_DXPROGRESS 101
#define IDC_DXPROGRESS 1000
#define IDC_DXSTATUS 1001
#define IDS_DXCAPTION 0
#define IDS_DXPHASE_FIRST 1
