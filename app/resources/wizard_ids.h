// Resource numbers of the wizard folder: dialog templates, controls, strings and bitmaps.
#pragma once

// Dialog templates: the wizard frame, its step panel, the writing page, the disc title page,
// the picture title page, and the plain page that stands in for pages still to come.
#define IDD_EZ_WIZARD_BASE 15628
#define IDD_EZ_FLOW_CTRL 15631
#define IDD_EZ_WRITING 15641
#define IDD_EZ_TITLE 15650
#define IDD_EZ_PIC_TITLE 24504
#define IDD_EZ_STANDIN_PAGE 15894
// The template pages (menu and music templates) and their template list.
#define IDD_EZ_SEL_THEME 107
#define IDC_EZ_TEMPLATE_LIST 10614
// The movie page: its list, disc-size choice, list buttons and usage text.
#define IDD_EZ_MOVIE 15630
#define IDC_EZM_LIST 10697
#define IDC_EZM_DISC_SIZE 10761
#define IDC_EZM_ADD 10783
#define IDC_EZM_REMOVE 10784
#define IDC_EZM_UP 10807
#define IDC_EZM_DOWN 10808
#define IDC_EZM_USAGE 10542
// The movie page's preview panel: slider, video area, the seven playback and trim buttons (in
// this order), the thumbnail button, the extended-view toggle and the three time labels.
#define IDC_EZM_SLIDER 22106
#define IDC_EZM_VIDEO 10859
#define IDC_EZM_PLAY 10860
#define IDC_EZM_STOP 10861
#define IDC_EZM_PAUSE 10862
#define IDC_EZM_STEP_BACK 10863
#define IDC_EZM_STEP_FORWARD 10864
#define IDC_EZM_TRIM_START 10865
#define IDC_EZM_TRIM_END 10866
#define IDC_EZM_THUMBNAIL 10728
#define IDC_EZM_EXTENDED 10870
#define IDC_EZM_LABEL_DURATION 10867
#define IDC_EZM_LABEL_TRIM_START 10868
#define IDC_EZM_LABEL_TRIM_END 10869
// The movie page's strings (the file filter 13016, the progress captions 31739 and 13562 and
// the title limit 13568 are rows of other folders' tables).
#define IDS_EZM_COL_FILE 31478
#define IDS_EZM_COL_REENCODE 31585
#define IDS_EZM_COL_SIZE 31661
#define IDS_EZM_COL_PLACE 31662
#define IDS_EZM_DISC_85 31630
#define IDS_EZM_DISC_47 13485
#define IDS_EZM_DISC_CD700 13486
#define IDS_EZM_DISC_CD650 13487
#define IDS_EZM_USAGE_LABEL 13488
#define IDS_EZM_TITLE 31692
#define IDS_EZM_GUIDE 31685
#define IDS_EZM_EMPTY 31663
#define IDS_EZM_FILTER 13016
#define IDS_EZM_REGISTERING 13562
#define IDS_EZM_GETTING_INFO 31739
#define IDS_EZM_TIP_ADD 31698
#define IDS_EZM_TIP_REMOVE 31699
#define IDS_EZM_TIP_UP 31700
#define IDS_EZM_TIP_DOWN 31701
#define IDS_EZM_TIP_EXTENDED 31748
// The preview panel's tool tips: play, stop and pause are rows of other folders' tables, as are
// the frame steps and the trim buttons (the opening-movie pane's tips).
#define IDS_EZM_TIP_PLAY 13444
#define IDS_EZM_TIP_STOP 13445
#define IDS_EZM_TIP_PAUSE 13453
#define IDS_EZM_TIP_STEP_BACK 13466
#define IDS_EZM_TIP_STEP_FORWARD 13467
#define IDS_EZM_TIP_TRIM_START 13468
#define IDS_EZM_TIP_TRIM_END 13469
#define IDS_EZM_TIP_THUMBNAIL 33160

// The music page (template 106): the music tree, its buttons and length read-out, the disc-size
// choice, the MPEG-audio toggle, the connection-settings button, and the audio-CD controls
// (reading drive, album, artist, track list, query and rip buttons and their labels). The
// usage text is the movie page's 10542.
#define IDD_EZ_MUSIC 106
#define IDC_EZMU_TREE 10613
#define IDC_EZMU_ADD 10833
#define IDC_EZMU_DELETE 10728
#define IDC_EZMU_PLAY 23105
#define IDC_EZMU_STOP 23102
#define IDC_EZMU_LENGTH_LABEL 10838
#define IDC_EZMU_LENGTH 10594
#define IDC_EZMU_DISC_SIZE 10615
#define IDC_EZMU_MPEG 10729
#define IDC_EZMU_MPEG_LABEL 10856
#define IDC_EZMU_SETTINGS 10855
#define IDC_EZMU_DRIVE 10599
#define IDC_EZMU_ALBUM 10603
#define IDC_EZMU_ARTIST 10604
#define IDC_EZMU_TRACKS 10827
#define IDC_EZMU_QUERY 10605
#define IDC_EZMU_RIP 10601
#define IDC_EZMU_DRIVE_LABEL 10828
#define IDC_EZMU_ALBUM_LABEL 10829
#define IDC_EZMU_ARTIST_LABEL 10830
// The music page's strings (the sound filter 13017, the play and stop tips 13444 and 13445, the
// invalid-file text 13589 and the registering caption 13562 are rows of other folders' tables).
#define IDS_EZMU_FILTER 13017
#define IDS_EZMU_TIP_PLAY 13444
#define IDS_EZMU_TIP_STOP 13445
#define IDS_EZMU_MPEG_LABEL 13480
#define IDS_EZMU_LENGTH_LABEL 31679
#define IDS_EZMU_EMPTY 31675
#define IDS_EZMU_TIP_RIP 31702
#define IDS_EZMU_TIP_QUERY 31703
#define IDS_EZMU_TIP_SETTINGS 31728
#define IDS_EZMU_NEW_GROUP 31732
#define IDS_EZMU_ASK_DELETE 31733
#define IDS_EZMU_COL_TITLE 13598
#define IDS_EZMU_NO_CD 31674
#define IDS_EZMU_BROWSE_TITLE 31730
#define IDS_EZMU_RIP_DONE 31670

// Frame buttons and the Project menu's commands.
#define IDC_EZ_PROJECT 10728
#define IDC_EZ_HELP 10725
#define IDC_EZ_SETTINGS 10765
#define IDC_EZ_BACK 10685
#define IDC_EZ_NEXT 10686
#define ID_EZ_SAVE 1000
#define ID_EZ_SAVE_AS 1001

// Step panel: six steps (step 0 is 10700) and the main-menu button.
#define IDC_EZ_STEP0 10700
#define IDC_EZ_STEP1 10701
#define IDC_EZ_STEP2 10702
#define IDC_EZ_STEP3 10798
#define IDC_EZ_STEP4 10803
#define IDC_EZ_STEP5 10728
#define IDC_EZ_MAIN_MENU 10703

// Writing page.
#define IDC_EZW_HEADER 10683
#define IDC_EZW_DRIVE_LABEL 10688
#define IDC_EZW_DRIVE 10816
#define IDC_EZW_SPEED_LABEL 10689
#define IDC_EZW_SPEED 10672
#define IDC_EZW_TV_LABEL 10835
#define IDC_EZW_TV 10788
#define IDC_EZW_ONTHEFLY 10755
#define IDC_EZW_ONTHEFLY_LABEL 10817
#define IDC_EZW_VERIFY 10641
#define IDC_EZW_VERIFY_LABEL 10651
#define IDC_EZW_COMPARE 10642
#define IDC_EZW_COMPARE_LABEL 10638
#define IDC_EZW_HDBURN 10643
#define IDC_EZW_HDBURN_LABEL 10639
#define IDC_EZW_WRITE 10752
#define IDC_EZW_DETAIL 10728

// Title pages.
#define IDC_EZT_TITLE 10799
#define IDC_EZT_BY_DATE 10823
#define IDC_EZT_BY_FOLDER 10824
#define IDC_EZT_BY_DATE_LABEL 10825
#define IDC_EZT_BY_FOLDER_LABEL 10826

// Strings of the wizard (rows in wizard_strings.inc); the wizard also uses rows of the main
// window's, the controls' and the workflow's tables by number (31680, 31681, 13430, 13435,
// 13528, 13597, 31738, 13589, 13117, 13568; 13111, 13424 of the project dialogs; 13412 to
// 13415, 13426, 13534, 13535 of the start-writing page).
#define IDS_EZ_SAVE 13111
#define IDS_EZ_SAVE_AS 13424
#define IDS_EZ_USAGE 13566
#define IDS_EZ_STEP_TITLE 31649
#define IDS_EZ_STEP_CONTENT 31650
#define IDS_EZ_STEP_TEMPLATE 31651
#define IDS_EZ_STEP_WRITE 31652
#define IDS_EZ_STEP_MUSIC_TEMPLATE 31653
#define IDS_EZ_MAIN_MENU 31648
#define IDS_EZ_ASK_MAIN_MENU_UNFINISHED 31697
#define IDS_EZ_ASK_MAIN_MENU 31738
#define IDS_EZ_NEXT 31680
#define IDS_EZ_BACK 31681
#define IDS_EZ_TIP_SETTINGS 13430
#define IDS_EZ_TIP_HELP 13435
#define IDS_EZ_HELP_MISSING 13528
#define IDS_EZ_FONT_FACE 13597
#define IDS_EZ_INVALID_FILE 13589
#define IDS_EZ_MENU_FULL 13117
#define IDS_EZ_TITLE_LIMIT 13568
#define IDS_EZ_CHAPTER_LIMIT 31461
#define IDS_EZ_CHAPTER_IN_TRIM 31609
#define IDS_EZ_CHAPTER_NEAR_START 31619
#define IDS_EZ_CHAPTER_FAILED 31625
#define IDS_EZW_TITLE 31694
#define IDS_EZW_GUIDE 31687
#define IDS_EZW_SPEED_MAX 13534
#define IDS_EZW_SPEED_MIN 13535
#define IDS_EZW_ONTHEFLY 13413
#define IDS_EZW_VERIFY 13414
#define IDS_EZW_COMPARE 13415
#define IDS_EZW_HDBURN 13412
#define IDS_EZW_TIP_WRITE 13426
#define IDS_EZW_TIP_DETAIL 31725

// Bitmaps: the page header's title bar and guide band, and the title page's picture (drawn by
// assets/wizard/make_wizard_bitmaps.py); the others come from the skin and main packs.
#define IDB_EZ_TITLE_LEFT 15828
#define IDB_EZ_TITLE_MIDDLE 15827
#define IDB_EZ_TITLE_RIGHT 15823
#define IDB_EZ_GUIDE_LEFT 15825
#define IDB_EZ_GUIDE_MIDDLE 15824
#define IDB_EZ_GUIDE_RIGHT 15826
#define IDB_EZ_TITLE_PICTURE 15852

// The picture page (template 24502): the picture tree and its thumbnails, the add and delete
// buttons for folders and files, the disc-size choice with its usage text (the movie page's
// 10542), the slide interval with its label, and the toggle that puts the pictures on the disc
// with its label.
#define IDD_EZ_PICTURE 24502
#define IDC_EZP_TREE 10580
#define IDC_EZP_FILES 10608
#define IDC_EZP_ADD_FOLDER 10790
#define IDC_EZP_DELETE_FOLDER 10728
#define IDC_EZP_ADD_FILES 10791
#define IDC_EZP_DELETE_FILES 10729
#define IDC_EZP_MEDIA 10615
#define IDC_EZP_USAGE 10542
#define IDC_EZP_INTERVAL_LABEL 10834
#define IDC_EZP_INTERVAL 10789
#define IDC_EZP_BUNDLE 10836
#define IDC_EZP_BUNDLE_LABEL 10837
// The picture page's strings (the picture filter 13018, the folder browser's title 13531, the
// registering caption 13562, the media rows 31630 and 13485 to 13487, the usage label 13488 and
// the file tips 31698 and 31699 are rows of this and other folders' tables).
#define IDS_EZP_TITLE 24510
#define IDS_EZP_GUIDE 24511
#define IDS_EZP_ASK_REGROUP 24512
#define IDS_EZP_EMPTY 24513
#define IDS_EZP_NO_TARGET 24514
#define IDS_EZP_ASK_DELETE_PICTURES 24515
#define IDS_EZP_ASK_DELETE_FOLDER 24516
#define IDS_EZP_ROOT_UNDELETABLE 24517
#define IDS_EZP_TIP_ADD_FOLDER 24518
#define IDS_EZP_TIP_DELETE_FOLDER 24519
#define IDS_EZP_INTERVAL_LABEL 24520
#define IDS_EZP_INTERVAL_SECONDS 24521
#define IDS_EZP_BUNDLE_LABEL 24522
#define IDS_EZP_BACKUP_FAILED 24523
#define IDS_EZP_FILTER 13018
#define IDS_EZP_BROWSE_TITLE 13531
#define IDS_EZP_REGISTERING 13562
