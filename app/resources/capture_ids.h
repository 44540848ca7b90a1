// Resource ids of the capture folder.
#pragma once

// Messages of the capture state machine: a batch segment whose times are not usable, and a
// recording that could not be started.
#define IDS_CAPTURE_SEGMENT_INVALID 31610
#define IDS_CAPTURE_START_FAILED 31611
// The segment list of the DV camera panel holds at most this many rows (formatted with 99).
#define IDS_CAPTURE_LIST_LIMIT 31622

// The DV camera panel: its template, controls, caption strings and bitmaps.
#define IDD_DV_CAMERA 23001
#define IDC_DVCAM_DATE_LIST 10804
#define IDC_DVCAM_LABEL_NO 25005
#define IDC_DVCAM_LABEL_START 25006
#define IDC_DVCAM_LABEL_END 25007
#define IDC_DVCAM_LABEL_DATE 25008
#define IDC_DVCAM_REWIND 23101
#define IDC_DVCAM_STOP 23102
#define IDC_DVCAM_FAST_FORWARD 23103
#define IDC_DVCAM_REVERSE_PLAY 23104
#define IDC_DVCAM_PLAY 23105
#define IDC_DVCAM_FORWARD_PLAY 23106
#define IDC_DVCAM_FRAME_BACK 23107
#define IDC_DVCAM_PAUSE 23108
#define IDC_DVCAM_FRAME_FORWARD 23109
#define IDC_DVCAM_MANUAL 23110
#define IDC_DVCAM_INOUT 23111
#define IDC_DVCAM_EASY 23112
#define IDC_DVCAM_BATCH 23113
#define IDC_DVCAM_TC_CAPTION 23114
#define IDC_DVCAM_TIME_LIST 23115
// "No." is the editor's chapter column caption (its row is in the editor's strings).
#define IDS_CAPTURE_COLUMN_NO 31587
#define IDS_CAPTURE_COLUMN_START 31590
#define IDS_CAPTURE_COLUMN_END 31591
#define IDS_CAPTURE_COLUMN_LENGTH 31592
#define IDS_CAPTURE_SHOOTING_DATE 31643
// Tooltips of the panel's transport and mode buttons.
#define IDS_DVCAM_TIP_REWIND 31790
#define IDS_DVCAM_TIP_STOP 31791
#define IDS_DVCAM_TIP_FAST_FORWARD 31792
#define IDS_DVCAM_TIP_REVERSE_PLAY 31793
#define IDS_DVCAM_TIP_PLAY 31794
#define IDS_DVCAM_TIP_FORWARD_PLAY 31795
#define IDS_DVCAM_TIP_FRAME_BACK 31796
#define IDS_DVCAM_TIP_PAUSE 31797
#define IDS_DVCAM_TIP_FRAME_FORWARD 31798
#define IDS_DVCAM_TIP_MANUAL 31799
#define IDS_DVCAM_TIP_INOUT 31800
#define IDS_DVCAM_TIP_EASY 31801
// The panel's header plate (279 x 86).
#define IDB_DVCAM_HEADER 15762

// The TV tuner panel: its template, controls, strings and bitmaps.
#define IDD_TV_TUNER 23003
#define IDC_TUNER_CHANNEL_CAPTION 24405
#define IDC_TUNER_COUNTRY 23220
#define IDC_TUNER_AUTO_SEARCH 23219
#define IDC_TUNER_VOL_UP 23218
#define IDC_TUNER_VOL_DOWN 23217
#define IDC_TUNER_CH1 23201
#define IDC_TUNER_CH12 23212
#define IDC_TUNER_CH_UP 23216
#define IDC_TUNER_CH_DOWN 23215
#define IDC_TUNER_VOLUME_LABEL 23222
#define IDC_TUNER_CHANNEL_LABEL 23221
#define IDS_TUNER_JAPAN 13301
#define IDS_TUNER_USA 13302
#define IDS_TUNER_KOREA 13304
#define IDS_TUNER_TAIWAN 13305
#define IDS_TUNER_FRANCE 31604
#define IDS_TUNER_GERMANY 31605
#define IDS_TUNER_ITALY 31606
#define IDS_TUNER_SPAIN 31607
#define IDS_TUNER_CHINA 31608
#define IDS_TUNER_SEARCH_QUESTION 31614
#define IDS_TUNER_SEARCHING 31615
#define IDS_TUNER_SEARCH_CHANNEL 31616
#define IDS_TUNER_TIP_AUTO 31493
#define IDS_TUNER_TIP_NEXT 31494
#define IDS_TUNER_TIP_PREVIOUS 31495
// The display behind the channel and the volume (213 x 97), the captions under the arrows,
// the channel digits' background (42 x 31) and the volume bar in eleven steps (98 x 8).
#define IDB_TUNER_DISPLAY 28161
#define IDB_TUNER_VOLUME_CAPTION 28162
#define IDB_TUNER_CHANNEL_CAPTION 28163
#define IDB_TUNER_CHANNEL_BACK 15829
#define IDB_TUNER_VOLUME_BAR0 28215

// The capture window: its template, controls, strings and bitmaps.
#define IDD_CAPTURE 23002
#define IDC_CAP_INFO 10854
#define IDC_CAP_ENCODE 10728
#define IDC_CAP_FILE 10553
#define IDC_CAP_CLOSE 10488
#define IDC_CAP_FILE_LABEL 23013
#define IDC_CAP_BROWSE 23016
#define IDC_CAP_END 23019
#define IDC_CAP_START 23018
#define IDC_CAP_TIMECODE 23114
#define IDC_CAP_FREE_SPACE 23006
#define IDC_CAP_RECORDABLE 23008
#define IDC_CAP_DEVICE 23009
#define IDC_CAP_DISK_LABEL 23005
#define IDC_CAP_TIME_LABEL 23007
#define IDC_CAP_EDIT1 23011
#define IDC_CAP_EDIT2 23017
#define IDC_CAP_HIDDEN 23015
// Commands: restore or minimise the main window, and one that does nothing.
#define IDC_CAP_MINIMIZE 10487
#define IDC_CAP_NOTHING 10511
#define IDS_CAPTURE_FILE_LABEL 31463
#define IDS_CAPTURE_START 31491
#define IDS_CAPTURE_END 31492
#define IDS_CAPTURE_TIP_ENCODE 31706
#define IDS_CAPTURE_TIP_CLOSE 31707
// "参照" (the browse tooltip) and the face name of the window's font are other folders' rows.
#define IDS_CAPTURE_TIP_BROWSE 13404
#define IDS_CAPTURE_FONT_FACE 13597
#define IDS_CAPTURE_CANNOT_CONNECT 13306
#define IDS_CAPTURE_SEARCHING 31594
#define IDS_CAPTURE_FILE_EXISTS 31621

// The DV capture settings dialog (the wizard's DV capture mode and the capture window's
// encode settings button).
#define IDD_DVCAP_SETTINGS 15644
#define IDC_DVSTG_QUALITY_CAPTION 10853
#define IDC_DVSTG_TITLE 10852
#define IDC_DVSTG_AUTO_WRITING 10728
#define IDC_DVSTG_ENCODER_CAPTION 10787
#define IDC_DVSTG_AUTO_CAPTION 10786
#define IDC_DVSTG_ENCODER 10768
#define IDC_DVSTG_QUALITY 10767
#define IDC_DVSTG_OK 10766
#define IDS_DVSTG_AUTO_WRITING 31646
#define IDS_DVSTG_ENCODER 31647
#define IDS_DVSTG_QUALITY_BEST 31658
#define IDS_DVSTG_QUALITY_NORMAL 31659
#define IDS_DVSTG_QUALITY_LONG 31660
#define IDS_DVSTG_FONT_FACE 13597

// The wizard's DV capture page (template 24503): time display, the seven transport buttons,
// the date label and field, the medium of the usage gauge with its picture label, the chapter
// list, the automatic recording and its end, the tape position with its label, the device
// list, the unused record button and the fixed information text. The page's gauge label
// picture (76 x 20) comes from the capture asset script.
#define IDD_EZ_DVCAP 24503
#define IDC_EZD_TIME 10871
#define IDC_EZD_STEP_BACK 10728
#define IDC_EZD_STEP_FORWARD 10809
#define IDC_EZD_DATE_LABEL 10770
#define IDC_EZD_MEDIUM 10615
#define IDC_EZD_GAUGE_LABEL 10542
#define IDC_EZD_REWIND 10618
#define IDC_EZD_FAST_FORWARD 10617
#define IDC_EZD_PAUSE 10448
#define IDC_EZD_CHAPTERS 22107
#define IDC_EZD_DATE 10596
#define IDC_EZD_END_AUTO 10723
#define IDC_EZD_AUTO 10584
#define IDC_EZD_POSITION 10597
#define IDC_EZD_DEVICE 10721
#define IDC_EZD_RECORD 10623
#define IDC_EZD_PLAY 10446
#define IDC_EZD_STOP 10449
#define IDC_EZD_POSITION_LABEL 10874
#define IDC_EZD_INFO 10876
#define IDB_EZD_GAUGE_LABEL 15582
// The page's transport button faces (36 x 30) where the skin sheet has none: normal, hover,
// pushed and disabled of play, pause, stop, rewind, fast forward, frame back and frame forward
// from 28254 (28270 is skipped), and one mask for all.
#define IDB_EZD_TRANSPORT_FIRST 28254
#define IDB_EZD_TRANSPORT_MASK 28283
