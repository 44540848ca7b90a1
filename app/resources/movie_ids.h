// Resource ids of the movie folder.
#pragma once

// Progress text of a slide-show preview build: (slide number, slide count).
#define IDS_SLIDE_BUILD_PROGRESS 31613

// ---- The movie setting dialog ----
#define IDD_MOVIE_SETTING_DLG 21200
#define IDC_MSET_AUDIO_HEADER 10544
#define IDC_MSET_OWN_AUDIO 10552
#define IDC_MSET_OWN_AUDIO_LABEL 10551
#define IDC_MSET_FILE_LABEL 10545
#define IDC_MSET_AUDIO_FILE 10554
#define IDC_MSET_AUDIO_BROWSE 10547
#define IDC_MSET_FIT_TO_AUDIO 1163
#define IDC_MSET_PICTURE_HEADER 22202
#define IDC_MSET_EFFECT_BOX 10489
#define IDC_MSET_TRANSITION 10516
#define IDC_MSET_FADE_IN 22301
#define IDC_MSET_FADE_IN_LABEL 10501
#define IDC_MSET_FADE_OUT 22302
#define IDC_MSET_FADE_OUT_LABEL 10519
#define IDC_MSET_CLIP_BOX 22204
#define IDC_MSET_DISPLAY_CROP 22205
#define IDC_MSET_DISPLAY_FIT 22206
#define IDC_MSET_DISPLAY_FILL 25002
#define IDC_MSET_DISPLAY_STRETCH 10493
#define IDC_MSET_FIELD_BOX 10471
#define IDC_MSET_TOP_LABEL 10517
#define IDC_MSET_BOTTOM_LABEL 10498
#define IDC_MSET_FIELD_ORDER 25003
#define IDC_MSET_HIDDEN_TOGGLE 25004
#define IDC_MSET_FILTER_BOX 22210
#define IDC_MSET_FILTER_LIST 22502
#define IDC_MSET_FILTER_UP 22504
#define IDC_MSET_FILTER_DOWN 22505
#define IDC_MSET_FILTER_SETTINGS 22506
// Strings of the setting dialog.
#define IDS_MSET_AUDIO_HEADER 31583
#define IDS_MSET_PICTURE_HEADER 31468
#define IDS_MSET_EFFECT_BOX 31469
#define IDS_MSET_CLIP_BOX 31470
#define IDS_MSET_FIELD_BOX 31471
#define IDS_MSET_FILTER_BOX 31472
#define IDS_MSET_TOP 31473
#define IDS_MSET_BOTTOM 31474
#define IDS_MSET_IN 31475
#define IDS_MSET_OUT 31476
#define IDS_MSET_FADE 31477
#define IDS_MSET_FLASH 31603
#define IDS_MSET_PIXELATE 31601
#define IDS_MSET_SLIDE 31599
#define IDS_MSET_STRETCH 31600
#define IDS_MSET_RANDOM_BARS 31597
#define IDS_MSET_NO_FILTER_SELECTED 31510
#define IDS_MSET_TIP_FILTER_SETTINGS 31490
// Strings whose rows other folders' tables hold: 13421 "使用する" (pictures), 31463 "ファイル名"
// (capture), 13404 "参照", 13017 (the music file filter), 13470 to 13473 (the fit tool tips),
// 13457 and 13458 (move up, move down; workflow), 13589 "無効な形式のファイルです" (ui).
#define IDS_MSET_USE 13421
#define IDS_MSET_FILE_NAME 31463
#define IDS_MSET_TIP_BROWSE 13404
#define IDS_MSET_MUSIC_FILTER 13017
#define IDS_MSET_TIP_CROP 13470
#define IDS_MSET_TIP_NO_LETTERBOX 13471
#define IDS_MSET_TIP_LETTERBOX 13472
#define IDS_MSET_TIP_STRETCH 13473
#define IDS_MSET_TIP_UP 13457
#define IDS_MSET_TIP_DOWN 13458
#define IDS_MSET_INVALID_FILE 13589

// ---- The movie editing mode's root window ----
#define IDD_ROOT_MOVIE_DLG 21000
#define IDC_ROOT_MOVIE_MODE 21001
#define IDC_ROOT_CHAPTER_MODE 21103
#define IDC_ROOT_END_MOVIE 21003
#define IDC_ROOT_NEW 22400
#define IDC_ROOT_OPEN 22401
#define IDC_ROOT_SAVE 22402
#define IDC_ROOT_SAVE_AS 22403
#define IDC_ROOT_WRITE 22404
#define IDC_ROOT_AUTHOR 22405
#define IDC_ROOT_TV_SAFE 10527
#define IDC_ROOT_END_CHAPTER 10528
#define IDS_ROOT_TIP_MOVIE_MODE 31482
#define IDS_ROOT_TIP_CHAPTER_MODE 31483
#define IDS_ROOT_TIP_END_MOVIE 31484
#define IDS_ROOT_TIP_END_CHAPTER 31509
// The TV safe-area tip 13425 is the editor's IDS_MENU_EDIT_TIP_TV.

// ---- The movie item panel ----
#define IDD_MOVIE_ITEM_DLG 15570
#define IDC_MITEM_IMAGE_HEADER 10542
#define IDC_MITEM_PICTURE 10543
#define IDC_MITEM_FILE_HEADER 10550
#define IDC_MITEM_COMPLIANT 10548
#define IDC_MITEM_REENCODE 10549
#define IDS_MITEM_IMAGE_HEADER 31467
#define IDS_MITEM_FILE_HEADER 31586
#define IDS_MITEM_COMPLIANT 31584
// The re-encoding label 31585 is the wizard's IDS_EZM_COL_REENCODE.

// ---- The movie edit dialog ----
#define IDD_MOVIE_EDIT_DLG 21100
// Faces drawn by assets/movie/make_movie_edit_bitmaps.py: five states (normal, on, pushed,
// disabled, hover) from each first id; the masks after them.
#define IDB_MEDIT_PLAY 28400
#define IDB_MEDIT_STOP 28405
#define IDB_MEDIT_SUSP 28410
#define IDB_MEDIT_PRV_FR 28415
#define IDB_MEDIT_NXT_FR 28420
#define IDB_MEDIT_TRM_ST 28425
#define IDB_MEDIT_TRM_END 28430
#define IDB_MEDIT_MASK 28435
#define IDB_MEDIT_SET_POS 28436
#define IDB_MEDIT_CHAP 28441
#define IDB_MEDIT_DELETE 28446
#define IDB_MEDIT_SMALL_MASK 28451
#define IDB_MEDIT_INFO_ICON 28287
#define IDB_MEDIT_CHAPTER_MARK 28313
// Skin bitmaps of the ui folder the dialog paints with.
#define IDB_MEDIT_BAND 15750
#define IDB_MEDIT_TOP_BAND 15756
#define IDB_MEDIT_INFO_PANEL 15596
#define IDB_MEDIT_ICON 28284
#define IDB_MEDIT_DIGITS 15803
// Strings of the edit dialog. Rows held by other folders' tables: 13444, 13445, 13453 (play,
// stop, pause tips), 13466 to 13469 (frame and trim tips), 31587 to 31589 (list columns),
// 31478 (file name caption), 31461, 31609, 31619, 31625, 31620, 31456 (chapter messages).
#define IDS_MEDIT_TIP_CHAPTER 31485
#define IDS_MEDIT_TIP_DELETE 31486
#define IDS_MEDIT_TIP_SET_POS 31487
#define IDS_MEDIT_LENGTH 31479
#define IDS_MEDIT_TRIM_START 31480
#define IDS_MEDIT_TRIM_END 31481
#define IDS_MEDIT_CHAPTER_NEAR_END 31618
#define IDS_MEDIT_CHAPTER_SPACING 31462
#define IDS_MEDIT_TRIM_CONFLICT 31457
#define IDS_MEDIT_SAVE_FRAME 31628
#define IDS_MEDIT_BMP_FILTER 31629

// ---- Bitmaps of the movie setting dialog (drawn by assets/movie/make_setting_bitmaps.py) ----
// The field-order switch, 58 x 16: TOP (off) and BOTTOM (on), each also disabled, and its shape.
#define IDB_MSET_FIELD_TOP 28600
#define IDB_MSET_FIELD_TOP_DISABLED 28601
#define IDB_MSET_FIELD_BOTTOM 28602
#define IDB_MSET_FIELD_BOTTOM_DISABLED 28603
#define IDB_MSET_FIELD_MASK 28604
// The display-setting group, 43 x 43: for setting s (0..3) the faces FIRST + 4s + 0 normal,
// 1 selected, 2 disabled, 3 hover; one shape for all.
#define IDB_MSET_DISPLAY_FIRST 28610
#define IDB_MSET_DISPLAY_MASK 28626
// The filter list's buttons, 23 x 23: FIRST + 0 normal, 1 pushed, 2 disabled, 3 hover.
#define IDB_MSET_FILTER_UP_FIRST 28630
#define IDB_MSET_FILTER_DOWN_FIRST 28634
#define IDB_MSET_FILTER_SETTINGS_FIRST 28638
