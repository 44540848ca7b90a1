// Resource ids of the dialogs folder (message box, progress windows, skinned dialog base,
// build confirmation, new-drive notice, about box, start page).
#pragma once

// Dialog templates.
#define IDD_MESSAGE_DLG 10109
#define IDD_PROGRESS_DLG 10110
#define IDD_VERSION_INFO 15588
#define IDD_WIZARD_MAIN 15612
#define IDD_DRIVE_DETECTION 24507

// The volume pop-up and its slider.
#define IDD_VOLUME_DLG 24501
#define IDC_VOLUME_SLIDER 24502
// "音量設定": the slider's name for a screen reader.
#define IDS_VOLUME_NAME 13446

// Bitmaps the owners of the volume pop-up give it: slider channel (20 x 80), strip under
// the slider (20 x 2), round thumb (13 x 13) and the window's shape (20 x 82).
#define IDB_VOLUME_THUMB 15491
#define IDB_VOLUME_CHANNEL 15493
#define IDB_VOLUME_STRIP 15494
#define IDB_VOLUME_SHAPE 15496

// Controls of the message box and the progress window.
#define IDC_MSG_CLOSE 10452
#define IDC_PROGRESS_MAIN 10450
#define IDC_PROGRESS_SUB 10451
#define IDC_PROGRESS_CAPTION 10453
#define IDC_PROGRESS_SUBCAPTION 10454
#define IDC_PROGRESS_CANCEL 10472

// The skinned dialog base's template (the same definitions as app/ui/all_purpose_dlg.h).
#define IDD_ALL_PURPOSE 15504
#define IDC_ALL_PURPOSE_CLOSE 10463
#define IDC_ALL_PURPOSE_TITLE 10526

// Controls of the new-drive notice.
#define IDC_DRIVE_DETECTION_HIDE 10858
#define IDC_DRIVE_DETECTION_MESSAGE 10875

// Buttons and texts of the start page.
#define IDC_WIZ_NEW_TITLE 10649
#define IDC_WIZ_OPEN_TITLE 10650
#define IDC_WIZ_EZ_MOVIE 10574
#define IDC_WIZ_EZ_MUSIC 10572
#define IDC_WIZ_EZ_PICTURE 10571
#define IDC_WIZ_CAPTURE 10652
#define IDC_WIZ_DVCAP 10573
#define IDC_WIZ_UNUSED 10675
#define IDC_WIZ_TEXT_NEW 10775
#define IDC_WIZ_TEXT_OPEN 10776
#define IDC_WIZ_TEXT_MOVIE 10777
#define IDC_WIZ_TEXT_DVCAP 10778
#define IDC_WIZ_TEXT_PICTURE 10779
#define IDC_WIZ_TEXT_MUSIC 10780
#define IDC_WIZ_TEXT_CAPTURE 10781
#define IDC_WIZ_TEXT_EXTRA 10782
#define IDC_WIZ_TEXT_EXTRA1 10676
#define IDC_WIZ_TEXT_EXTRA2 10677
#define IDC_WIZ_TEXT_EXTRA3 10678

// Strings.
#define IDS_WIZ_HEADING_REGULAR 129
#define IDS_WIZ_HEADING_WIZARD 130
#define IDS_WIZ_HEADING_UTILITY 131
#define IDS_BTN_OK 13106
#define IDS_BTN_CANCEL 13107
#define IDS_BTN_YES 13108
#define IDS_BTN_NO 13109
#define IDS_PROGRESS_STOP 13119
#define IDS_PROGRESS_ASK_STOP 13120
#define IDS_CONFIRM_BUILD_MESSAGE 13489
#define IDS_CONFIRM_BUILD_WRITE_EXISTING 13490
#define IDS_CONFIRM_BUILD_CREATE_NEW 13491
#define IDS_VERSION_LABEL 13518
#define IDS_VERSION_NOTICE 13519
#define IDS_VERSION_NOTICE_TAIL 13520
#define IDS_BTN_CLOSE_TIP 13567
#define IDS_INVALID_FILE_FORMAT 13589  // a row of the ui folder's table
#define IDS_VERSION_ENCODER_CREDIT 13592
// Help when no program on the system opens the guide's pages (the page's path follows).
#define IDS_HELP_NO_OPENER 33170

// Bitmaps the dialogs draw (drawn by the skin asset script).
#define IDB_EXCLAMATION 15441
#define IDB_VERSION_PICTURE 15569
#define IDB_TITLE_STRIP 15671
