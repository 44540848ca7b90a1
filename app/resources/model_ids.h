// Resource ids of the model folder (the disc project model and its templates).
#pragma once

// Shown when a template type has no usable template.
#define IDS_TEMPLATE_LOAD_FAILED 31623

// Slide shows and music titles.
#define IDS_SLIDE_SHOW_NAME 13532
#define IDS_SLIDE_NOT_ADDED 13574
#define IDS_SLIDE_PLAIN_LIMIT 31746
#define IDS_SLIDE_STORING 13125
#define IDS_SLIDE_LOADING 13130
#define IDS_SECRET_SLIDE_LOADING 13146
#define IDS_MUSIC_MENU_STORING 13123
#define IDS_MUSIC_ENTRY_STORING 13124
#define IDS_MUSIC_MENU_LOADING 13128
#define IDS_MUSIC_ENTRY_LOADING 13129
#define IDS_SECRET_MUSIC_MENU_STORING 13143
#define IDS_SECRET_MUSIC_ENTRY_LOADING 13145
// Bitmaps: the default slide-show and music-menu buttons, the music entry button, the slide
// strip's thumbnail frames and the button-picture mark with its mask.
#define IDB_SLIDE_SHOW_DEFAULT 15006
#define IDB_MUSIC_MENU_DEFAULT 15255
#define IDB_MUSIC_ENTRY_DEFAULT 15256
#define IDB_SLIDE_FRAME 15296
#define IDB_SLIDE_FRAME_SELECTED 15511
#define IDB_SLIDE_MARK 15512
#define IDB_SLIDE_MARK_MASK 15513

// Progress and status texts of saving, loading and media building.
#define IDS_MODEL_SAVING_MENU 13121
#define IDS_MODEL_LOADING_MENU 13126
#define IDS_MODEL_LOADING_SECRET_MENU 13144
#define IDS_MODEL_CONVERTING_AUDIO 13523
#define IDS_MODEL_CONVERTING_VIDEO 13524
#define IDS_MODEL_CONVERTING_STILL 13526
#define IDS_MODEL_OVERALL_PROGRESS 13565
// The secret title's project has no title / its root holds more than one button.
#define IDS_MODEL_SECRET_NO_TITLE 31723
#define IDS_MODEL_SECRET_EXTRA_BUTTONS 31724

// Pictures of the menus: the sub-menu button and the page arrows.
#define IDB_MODEL_SUBMENU 15007
#define IDB_MODEL_NEXT_MASK 15597
#define IDB_MODEL_NEXT 15598
#define IDB_MODEL_PREV_MASK 15599
#define IDB_MODEL_PREV 15600
#define IDB_MODEL_ARROW_SELECT 15601

// Movie titles: saving and loading their pages, a program stream without video, and texts
// shared with other folders' rows (the titles fall back to their own text when missing).
#define IDS_MODEL_SAVING_MOVIE 13122
#define IDS_MODEL_LOADING_MOVIE 13127
#define IDS_MODEL_LOADING_SECRET_MOVIE 13142
#define IDS_MODEL_NO_PROGRAM_STREAMS 31752
#define IDS_MODEL_DEMULTIPLEXING 13131
#define IDS_MODEL_FILE_NOT_FOUND 13573
// "無効な形式のファイルです", a row of the ui folder's table: a project's file that is not what
// it should be (a slide thumbnail the program never wrote).
#define IDS_MODEL_INVALID_FILE 13589
#define IDS_MODEL_PROJECT_WORD 31624
