// Resource ids of cddbclient: dialogs, controls, animations and string-table entries.
#pragma once

// Dialogs and animations.
#define IDD_CDDB_OPTIONS 105
#define IDD_CDDB_PROGRESS 106
#define IDR_CDDB_ANIM_QUERY 107
#define IDR_CDDB_ANIM_SUBMIT 108
#define IDD_CDDB_MATCHES 384
#define IDD_CDDB_SUBMIT 386

// Controls.
#define IDC_CDDB_CATEGORY 1001
#define IDC_CDDB_MATCHLIST 1194
#define IDC_CDDB_MODE_DEFAULT 1296
#define IDC_CDDB_ANIMATION 1397
#define IDC_CDDB_PROXY_ADDRESS 1505
#define IDC_CDDB_PROXY_PORT 1506
#define IDC_CDDB_EMAIL 1784
#define IDC_CDDB_MODE_DIRECT 1817
#define IDC_CDDB_MODE_PROXY 1818
#define IDC_CDDB_SERVER_PORT 1930
#define IDC_CDDB_SERVER 1931

// Messages of the network steps: 1999 + the error code.
#define IDS_CDDB_ERR_SOCKET 2000
#define IDS_CDDB_ERR_CONNECT 2001
#define IDS_CDDB_ERR_SUBMIT 2004

// Request formats, the hello, key names and the lines of an xmcd entry.
#define IDS_CDDB_FMT_QUERY 3001
#define IDS_CDDB_FMT_OFFSET 3002
#define IDS_CDDB_FMT_READ_TEXT 3003
#define IDS_CDDB_FMT_READ_ID 3004
#define IDS_CDDB_CMD_LSCAT 3005
#define IDS_CDDB_FMT_HELLO 3006
#define IDS_CDDB_KEY_DTITLE 3010
#define IDS_CDDB_KEY_TTITLE 3011
#define IDS_CDDB_XMCD_FIRST 3020  // 3020 to 3035: the sixteen lines of an entry
#define IDS_CDDB_XMCD_LAST 3035

#define IDS_CDDB_DEFAULT_SERVER 14958
#define IDS_CDDB_CAPTION 14977
#define IDS_CDDB_BAD_EMAIL 16135
#define IDS_CDDB_ASK_SETTINGS 16136
#define IDS_CDDB_INFO_PAGE 16137
