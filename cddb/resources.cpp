// The resources of cddbclient: its texts (Japanese), its four dialogs, and the two
// animations (AVI clips made by tools/make_animations.py during the build, each with a
// frame strip of the same pictures that the animation control here plays).
#include "cddb/resids.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/resources/resource_table.h"

// The clips and strips, embedded by the generated assembly file (cddb_anim.S).
extern "C" const unsigned char cddb_anim_query_avi[], cddb_anim_query_avi_end[];
// extern "C" keeps these names unmangled so that they match the labels in the assembly. The arrays
// have no size here: each _end symbol marks the first byte past its data, so a length can only
// come from the difference of the two addresses.
extern "C" const unsigned char cddb_anim_submit_avi[], cddb_anim_submit_avi_end[];
extern "C" const unsigned char cddb_anim_query_bmp[], cddb_anim_query_bmp_end[];
extern "C" const unsigned char cddb_anim_submit_bmp[], cddb_anim_submit_bmp_end[];

namespace {
using namespace plat::res;

// Entries with % marks are printf patterns, so the order and type of their arguments are fixed by
// the calling code. A query joins several: FMT_QUERY with 0x0c016602 and 2 gives
// "cddb+query+0c016602+2", and FMT_OFFSET then appends "+150", "+14290" and "+360". Words are
// joined by '+' because the command travels inside a URL. The xmcd lines carry their own CRLF and
// are numbered from IDS_CDDB_XMCD_FIRST in the order of the entry, so a new line in the middle
// shifts the later ids.
constexpr StringEntry kStrings[] = {
    {IDS_CDDB_ERR_SOCKET, "SOCKETの初期化に失敗しました。"},
    {IDS_CDDB_ERR_CONNECT,
     "CDデータベースサーバーへの接続に失敗しました。\n\n一時的に接続不可能な状態になっている可能性があります。\n"
     "しばらく時間をおいてから再試行してください。"},
    {IDS_CDDB_ERR_SUBMIT, "登録に失敗しました。"},
    {IDS_CDDB_FMT_QUERY, "cddb+query+%08x+%d"},
    {IDS_CDDB_FMT_OFFSET, "+%d"},
    {IDS_CDDB_FMT_READ_TEXT, "cddb+read+%s+%s"},
    {IDS_CDDB_FMT_READ_ID, "cddb+read+%s+%08x"},
    {IDS_CDDB_CMD_LSCAT, "cddb+lscat"},
    {IDS_CDDB_FMT_HELLO, "&hello=%s+%s+HALVERN+ZADODI950&proto=6"},
    {IDS_CDDB_KEY_DTITLE, "DTITLE="},
    {IDS_CDDB_KEY_TTITLE, "TTITLE%d="},
    {IDS_CDDB_XMCD_FIRST + 0, "# xmcd\r\n"},
    {IDS_CDDB_XMCD_FIRST + 1, "#\r\n"},
    {IDS_CDDB_XMCD_FIRST + 2, "# Track frame offsets:\r\n"},
    {IDS_CDDB_XMCD_FIRST + 3, "# %d\r\n"},
    {IDS_CDDB_XMCD_FIRST + 4, "#\r\n"},
    {IDS_CDDB_XMCD_FIRST + 5, "# Disc length: %d seconds\r\n"},
    {IDS_CDDB_XMCD_FIRST + 6, "#\r\n"},
    {IDS_CDDB_XMCD_FIRST + 7, "# Revision: 1\r\n"},
    {IDS_CDDB_XMCD_FIRST + 8, "# Submitted via: Vell's Recorder KETH CDDB Client\r\n"},
    {IDS_CDDB_XMCD_FIRST + 9, "#\r\n"},
    {IDS_CDDB_XMCD_FIRST + 10, "DISCID=%08x\r\n"},
    {IDS_CDDB_XMCD_FIRST + 11, "DTITLE=%s / %s\r\n"},
    {IDS_CDDB_XMCD_FIRST + 12, "TTITLE%d=%s\r\n"},
    {IDS_CDDB_XMCD_FIRST + 13, "EXTD=%s\r\n"},
    {IDS_CDDB_XMCD_FIRST + 14, "EXTT%d=%s\r\n"},
    {IDS_CDDB_XMCD_FIRST + 15, "PLAYORDER=\r\n"},
    {IDS_CDDB_DEFAULT_SERVER, "http://gnudb.gnudb.org:80/~cddb/cddb.cgi"},
    {IDS_CDDB_CAPTION, "CDデータベースサーバー"},
    {IDS_CDDB_BAD_EMAIL, "メールアドレスに誤りがあります。( xxx@xxxxx )\n設定を見直してください。"},
    {IDS_CDDB_ASK_SETTINGS, "メールアドレスが設定されていないか、設定に誤りがあります。\n今すぐに設定を行いますか？"},
    {IDS_CDDB_INFO_PAGE, "https://gnudb.org/"},
};

// A control without WS_VISIBLE would be created hidden.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kTab = kChild | WS_TABSTOP;

// Array order is tab order, and a label's access key moves the focus to the next control that can
// take it, so each label must stay directly before its field. WS_GROUP on the first radio button
// opens the group and WS_GROUP on the proxy label closes it; this is what makes the three
// automatic radio buttons exclude one another. Id -1 marks controls that no code needs to address.
constexpr DialogControl kOptionsControls[] = {
    {-1, "Button", "インターネット接続設定", kChild | BS_GROUPBOX, 0, {7, 7, 266, 82}},
    {IDC_CDDB_MODE_DEFAULT, "Button", "デフォルトの設定を使用(&D)", kTab | WS_GROUP | BS_AUTORADIOBUTTON, 0, {16, 20, 200, 10}},
    {IDC_CDDB_MODE_DIRECT, "Button", "プロキシサーバーを使用しない(&N)", kChild | BS_AUTORADIOBUTTON, 0, {16, 33, 200, 10}},
    {IDC_CDDB_MODE_PROXY, "Button", "プロキシサーバー使用(&P)", kChild | BS_AUTORADIOBUTTON, 0, {16, 46, 200, 10}},
    {-1, "Static", "プロキシサーバー(&S)：", kChild | WS_GROUP, 0, {28, 64, 76, 8}},
    {IDC_CDDB_PROXY_ADDRESS, "SysIPAddress32", "", kTab, 0, {106, 62, 90, 13}},
    {-1, "Static", "ポート(&A)：", kChild, 0, {202, 64, 34, 8}},
    {IDC_CDDB_PROXY_PORT, "Edit", "", kTab | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 0, {236, 62, 30, 13}},
    {-1, "Button", "CDデータベースサーバー設定", kChild | BS_GROUPBOX, 0, {7, 95, 266, 50}},
    {-1, "Static", "接続先(&C)：", kChild, 0, {16, 110, 48, 8}},
    {IDC_CDDB_SERVER, "Edit", "", kTab | WS_BORDER | ES_AUTOHSCROLL, 0, {66, 108, 200, 13}},
    {-1, "Static", "ポート(&W)：", kChild | WS_DISABLED, 0, {16, 128, 48, 8}},
    {IDC_CDDB_SERVER_PORT, "Edit", "", kTab | WS_BORDER | ES_NUMBER | WS_DISABLED, 0, {66, 126, 40, 13}},
    {-1, "Static", "CDデータベースサーバーより音楽CDの曲名を取得するため、メールアドレスを設定してください。",
     kChild, 0, {7, 152, 266, 18}},
    {-1, "Static", "メールアドレス(&I)：", kChild, 0, {7, 176, 70, 8}},
    {IDC_CDDB_EMAIL, "Edit", "", kTab | WS_BORDER | ES_AUTOHSCROLL, 0, {80, 174, 193, 13}},
    {IDOK, "Button", "OK", kTab | BS_DEFPUSHBUTTON, 0, {162, 196, 52, 14}},
    {IDCANCEL, "Button", "キャンセル(&C)", kTab | BS_PUSHBUTTON, 0, {220, 196, 53, 14}},
};

// ACS_AUTOPLAY starts the clip as soon as it is opened, with no separate play message. The
// rectangle is only a starting size, since the window is fitted to the clip when it is shown.
constexpr DialogControl kProgressControls[] = {
    {IDC_CDDB_ANIMATION, "SysAnimate32", "", kChild | WS_BORDER | ACS_AUTOPLAY | ACS_TRANSPARENT, 0, {0, 0, 64, 60}},
};

// LBS_NOTIFY is needed for the list to report a double-click to the dialog. The list is not
// sorted, so the rows keep the order in which they are added and a row index can stand for a
// match.
constexpr DialogControl kMatchControls[] = {
    {-1, "Static", "検索した結果、候補として下記の曲名を発見しました。\n正しい曲名を選択して「OK」を押して下さい。",
     kChild, 0, {7, 7, 246, 18}},
    {IDC_CDDB_MATCHLIST, "ListBox", "", kTab | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0, {7, 30, 246, 82}},
    {IDOK, "Button", "OK", kTab | BS_DEFPUSHBUTTON, 0, {142, 118, 52, 14}},
    {IDCANCEL, "Button", "キャンセル(&C)", kTab | BS_PUSHBUTTON, 0, {200, 118, 53, 14}},
};

// CBS_DROPDOWNLIST allows only a choice from the list, no typed category. The height of 120 covers
// the dropped-down list, not just the closed box.
constexpr DialogControl kSubmitControls[] = {
    {-1, "Static", "本当に登録しても宜しいですか？", kChild, 0, {7, 7, 210, 8}},
    {-1, "Static", "カテゴリー(&A)：", kChild, 0, {7, 25, 60, 8}},
    {IDC_CDDB_CATEGORY, "ComboBox", "", kTab | CBS_DROPDOWNLIST | WS_VSCROLL, 0, {70, 23, 147, 120}},
    {-1, "Static", "", kChild | SS_ETCHEDHORZ, 0, {7, 44, 210, 1}},
    {IDOK, "Button", "登録開始(&S)", kTab | BS_DEFPUSHBUTTON, 0, {106, 52, 54, 14}},
    {IDCANCEL, "Button", "閉じる(&C)", kTab | BS_PUSHBUTTON, 0, {164, 52, 53, 14}},
};

constexpr DWORD kModal = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Sizes are in dialog units, which scale with the font named here, so another font or point size
// changes the pixel size of the whole dialog. The modal dialogs keep a margin of 7 around their
// buttons: in the options, 196 + 14 + 7 = 217 high and 220 + 53 + 7 = 280 wide. The progress
// window has no caption, and WS_EX_TOOLWINDOW keeps it off the taskbar.
constexpr Dialog kDialogs[] = {
    {IDD_CDDB_OPTIONS, kModal, 0, {0, 0, 280, 217}, "MS UI Gothic", 9, "CDデータベース接続設定", kOptionsControls},
    {IDD_CDDB_PROGRESS, WS_POPUP | DS_SETFONT, WS_EX_TOOLWINDOW, {0, 0, 66, 62}, "MS UI Gothic", 9, "",
     kProgressControls},
    {IDD_CDDB_MATCHES, kModal, 0, {0, 0, 260, 139}, "MS UI Gothic", 9, "CDデータベースサーバー検索結果",
     kMatchControls},
    {IDD_CDDB_SUBMIT, kModal, 0, {0, 0, 224, 73}, "MS UI Gothic", 9, "CDデータベースサーバー 曲名の登録",
     kSubmitControls},
};

// Gives a length in bytes, as end is one past the last byte. The addresses are fixed only at link
// time, so this cannot be a constant expression and the two tables below are const, not constexpr.
size_t Span(const unsigned char* start, const unsigned char* end) { return static_cast<size_t>(end - start); }

const RawData kData[] = {
    {IDR_CDDB_ANIM_QUERY, cddb_anim_query_avi, Span(cddb_anim_query_avi, cddb_anim_query_avi_end), "AVI"},
    {IDR_CDDB_ANIM_SUBMIT, cddb_anim_submit_avi, Span(cddb_anim_submit_avi, cddb_anim_submit_avi_end), "AVI"},
};

// The ids repeat those of kData on purpose: one id names both the clip and its frame strip, and
// the two are told apart by the table they are in.
const Bitmap kBitmaps[] = {
    {IDR_CDDB_ANIM_QUERY, nullptr, cddb_anim_query_bmp, Span(cddb_anim_query_bmp, cddb_anim_query_bmp_end)},
    {IDR_CDDB_ANIM_SUBMIT, nullptr, cddb_anim_submit_bmp, Span(cddb_anim_submit_bmp, cddb_anim_submit_bmp_end)},
};

// The numeric versions and their texts are separate fields, so a version change has to be made in
// all four.
constexpr VersionInfo kVersion = {
    .fileVersion = {1, 0, 0, 1},
    .productVersion = {1, 0, 0, 1},
    .companyName = "HALVERN",
    .fileDescription = "CDDB Client",
    .fileVersionText = "1, 0, 0, 1",
    .internalName = "cddbclient",
    .originalFilename = "cddbclient.dll",
    .productName = "cddbclient",
    .productVersionText = "1, 0, 0, 1",
};

}  // namespace

// Designated initialisers must follow the declaration order of the members, so these cannot be
// rearranged freely. This has to stay below the tables, because kData and kBitmaps get their
// lengths from calls to Span and objects in one source file are initialised from top to bottom.
DVDSUITE_RESOURCES(.strings = kStrings, .bitmaps = kBitmaps, .dialogs = kDialogs, .data = kData,
                   .version = &kVersion);
