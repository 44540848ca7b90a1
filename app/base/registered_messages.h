// The window messages through which the program's windows notify one another, identified by
// name. Every source file that includes this header gets its own static variable for each name,
// registered during static initialisation; registering a name twice gives the same number, so a
// message sent from one file reaches a handler declared in another.
//
// The names are the program's own and must not be corrected: "Create New FIle" (sent) sits
// beside "Create New File" (registered only), "Save Project As" beside "Save Project AS", and
// "Movie End Messgae", "Movi Fedo In" and "Filer List Change Message" are spelt as they are.
#pragma once

#include "platform/gui/user/winuser.h"

// X(variable, name) for every registered message, in order of name.
#define APP_REGISTERED_MESSAGES(X) \
    X(UWM_ADD_DUMMY_MENU, "Add Dummy Menu") \
    X(UWM_ADD_ITEM_TO_MENU, "Add Item To Menu") \
    X(UWM_ADD_SLIDE_BY_DRAG_FILE, "Add Slide By Drag File") \
    X(UWM_APPLICATION_CLOSE, "Application Close") \
    X(UWM_APPLICATION_HELP, "Application Help") \
    X(UWM_AUTO_CAPTURE_END, "AUTO CAPTURE END") \
    X(UWM_BACK_TO_WIZARD_MAIN, "Back To Wizard Main") \
    X(UWM_CAPTURE_DEVICE_LOST, "CAPTURE DEVICE LOST") \
    X(UWM_CAPTURE_FILTER_GRAPH_NOTIFY, "CAPTURE FilterGraph Notify") \
    X(UWM_CAPTURE_DATE_TIME_CODE, "Capture DateTime Code") \
    X(UWM_CAPTURE_NEW_CHAPTER, "Capture New Chapter") \
    X(UWM_CAPTURE_PREV_DRAW, "Capture Prev Draw") \
    X(UWM_CHANGE_ACTIVE_TITLE, "Change Active Title") \
    X(UWM_CHANGE_EDIT_ITEM, "Change Edit Item") \
    X(UWM_CHANGE_FONT_POSITION, "Change Font Position") \
    X(UWM_CHANGE_ITEM_TEXT, "Change Item Text") \
    X(UWM_CHANGE_MENU_BUTTON_FONT, "Change Menu Button Font") \
    X(UWM_CHANGE_MENU_TEMPLATE, "Change Menu Template") \
    X(UWM_CHANGE_MENU_TITLE_FONT, "Change Menu Title Font") \
    X(UWM_CHANGE_MOVIE_DIALOG, "Change Movie Dialog") \
    X(UWM_CHANGE_PATTERN_TEMPLATE, "Change Pattern Template") \
    X(UWM_CHANGE_SELECTED_SLIDE, "Change Selected Slide") \
    X(UWM_CHANGED_FILE, "Changed File") \
    X(UWM_CHAPTER_SEL_CHANGE, "Chapter Sel Change") \
    X(UWM_CHAPTER_LIST_PREVIEW, "ChapterList Preview") \
    X(UWM_CHECK_CHAPTER_BUTTON, "Check Chapter Button") \
    X(UWM_CHECK_DEVICE_MESSAGE, "CHECK DEVICE MESSAGE") \
    X(UWM_CONTROL_MESSAGE, "Control Message") \
    X(UWM_CREATE_NEW_FILE, "Create New FIle") \
    X(UWM_CREATE_NEW_FILE_UNUSED, "Create New File") \
    X(UWM_CURRENT_DEVICE_MESSAGE, "Current DeviceMessage") \
    X(UWM_DEBUG_MESSAGE, "Debug Message") \
    X(UWM_DELETE_ITEM_FROM_MENU, "Delete Item From Menu") \
    X(UWM_DELETE_MOVIE, "Delete Movie") \
    X(UWM_DEVICE_SEARCH_END, "DEVICE SEARCH END") \
    X(UWM_DEVICE_SEARCH_START, "DEVICE SEARCH START") \
    X(UWM_DRAG_FILE, "Drag File") \
    X(UWM_DRAG_LEAVE, "Drag Leave") \
    X(UWM_DRAW_END_IMAGE, "Draw End Image") \
    X(UWM_DRAW_FILTER_IMAGE, "Draw Filter Image") \
    X(UWM_DRAW_START_IMAGE, "Draw Start Image") \
    X(UWM_DROP_FILE, "Drop File") \
    X(UWM_DVD_EDIT_MODE, "DVD Edit Mode") \
    X(UWM_DVDSTANDARD_OR_NEED_ENC, "DVDStandard Or NeedEnc") \
    X(UWM_EZWIZARD_DVCAP, "EZWizard DVCap") \
    X(UWM_EZWIZARD_MOVIE, "EZWizard Movie") \
    X(UWM_EZWIZARD_MUSIC, "EZWizard Music") \
    X(UWM_EZWIZARD_NEXT_PAGE, "EZWizard Next Page") \
    X(UWM_EZWIZARD_PICTURE, "EZWizard Picture") \
    X(UWM_FILTER_LIST_CHANGE, "Filer List Change Message") \
    X(UWM_INVALID_CAP_WINDOW, "Invalid Cap Window") \
    X(UWM_ITEM_SELECTED, "Item Selected") \
    X(UWM_LOAD, "Load") \
    X(UWM_MANUAL_AUTO_MESSAGE, "Manual Auto Message") \
    X(UWM_MOVIE_FADE_IN, "Movi Fedo In") \
    X(UWM_MOVIE_EDIT_CLOSE, "Movie Edit Close") \
    X(UWM_MOVIE_EDIT_END_MESSAGE, "Movie Edit End Message") \
    X(UWM_MOVIE_END, "Movie End Messgae") \
    X(UWM_MOVIE_FADE_OUT, "Movie Fedo Out") \
    X(UWM_MOVIE_FILTER_GRAPH_NOTIFY, "Movie FilterGraph Notify") \
    X(UWM_MOVIE_FILTER_GRAPH_PREVIEW, "Movie FilterGraph Preview") \
    X(UWM_MOVIE_MENU_MESSAGE, "Movie Menu Message") \
    X(UWM_MOVIE_SET_CONTROL, "Movie Set Control") \
    X(UWM_MOVIE_SETTING_DIALOG_DRAW, "Movie Setting Dialog Draw") \
    X(UWM_MUSIC_GRAPH_NOTIFY, "Music Graph Notify") \
    X(UWM_MUSIC_TEMPLATE_CHANGED, "Music Template Changed") \
    X(UWM_MUSIC_ENTRY_TEMPLATE_CHANGED, "MusicEntry Template Changed") \
    X(UWM_OK_CANCEL_MESSAGE, "OK Cancel Message") \
    X(UWM_OPEN_FILE, "Open File") \
    X(UWM_PARAM_ACTION_MESSAGE, "Param Action Message") \
    X(UWM_PRESET_TV_CHANNEL, "PRESET TV CHANNEL") \
    X(UWM_PREVIEW_TIMER_DRAW, "Preview Timer Draw") \
    X(UWM_QUERY_CANCEL_AUTO_PLAY, "QueryCancelAutoPlay") \
    X(UWM_RECALCULATE_USED_RATIO, "Recalculate used ratio") \
    X(UWM_REDRAW_MESSAGE, "Redraw Message") \
    X(UWM_RESUME_MOVIE, "Resume Movie") \
    X(UWM_REV_STOP_MESSAGE, "RevStop Message") \
    X(UWM_ROOT_TEMPLATE_CHANGED, "Root Template Changed") \
    X(UWM_ROOT_TITLE_CHANGED, "RootTitle Changed") \
    X(UWM_SAVE_PROJECT, "Save Project") \
    X(UWM_SAVE_PROJECT_AS_UNUSED, "Save Project AS") \
    X(UWM_SAVE_PROJECT_AS, "Save Project As") \
    X(UWM_SCROLL_SHIFT_MESSAGE, "Scroll Shift Message") \
    X(UWM_SELECT_DIALOG, "Select Dialog") \
    X(UWM_SELECT_LIST_ITEM, "Select List Item") \
    X(UWM_SELECT_TEMPLATE, "Select Template") \
    X(UWM_SET_DEVICE_MESSAGE, "Set Device Message") \
    X(UWM_SET_FONT, "Set Font") \
    X(UWM_SET_POSTER_FRAME, "SetPoster Frame") \
    X(UWM_SHIFT_SLIDE_ITEMS, "Shift Slide Items") \
    X(UWM_SHOW_MENWR_WIZARD, "Show Menwr Wizard") \
    X(UWM_SLIDE_EDIT_END, "Slide Edit End") \
    X(UWM_START_AUTHORING, "Start Authoring") \
    X(UWM_STATUS_CHANGED, "Status Changed") \
    X(UWM_STOPPED_CAPTURE, "STOPPED CAPTURE") \
    X(UWM_SWAP_ITEMS, "Swap Items") \
    X(UWM_SWITCH_TV_SAFE_AREA, "Switch TV Safe Area") \
    X(UWM_TL_CREATE, "TL CREATE") \
    X(UWM_TV_INFO_MESSAGE, "TV INFO MESSAGE") \
    X(UWM_UPDATE_DIALOG, "Update Dialog") \
    X(UWM_UPDATE_EZSLIDE_MODE, "Update EZSlide Mode") \
    X(UWM_UPDATE_WINDOW, "Update Window") \
    X(UWM_VGHOST_SET_PARAM, "VGHOST Set Param") \
    X(UWM_VIDEO_BACK_GROUND, "VideoBackGround") \
    X(UWM_VOLUME_SET, "VOLUME SET") \
    X(UWM_WIZARD_CAPTURE, "Wizard Capture") \
    X(UWM_WIZARD_NEW_TITLE, "Wizard New Title") \
    X(UWM_WIZARD_OPEN_TITLE, "Wizard Open Title") \
    X(UWM_WIZARD_SETTING, "Wizard Setting") \
    X(UWM_WRITING, "Writing")

// RegisterWindowMessageW takes a wide string while the table holds narrow literals: placing L""
// before the name joins the two into one wide literal. X(UWM_LOAD, "Load") thus becomes static
// UINT UWM_LOAD = ::RegisterWindowMessageW(L"" "Load"); and the name must stay a plain literal,
// since a variable or an expression would not join. The static keyword gives each source file its
// own copy, so including the header in several files causes no duplicate symbols at link time. The
// numbers exist only at run time, so they can't serve as case labels in a switch; handlers have to
// compare them or use a registered-message map.
#define APP_REGISTER_MESSAGE_VARIABLE(var, name) static UINT var = ::RegisterWindowMessageW(L"" name);
// Defines one variable for each row of the table, in the order of the rows. The macro supplies the
// semicolon, so none follows here. A new message needs only a new row: its variable must be unused
// so far, or the definition clashes, and the backslash must end each row but the last. Within one
// source file these variables are set before any static object defined below the include, so such
// an object may use them in its constructor; between different source files the order of
// initialisation is not fixed. The helper macro is dropped afterwards, while the table itself
// stays defined and can be expanded again with another X.
APP_REGISTERED_MESSAGES(APP_REGISTER_MESSAGE_VARIABLE)
#undef APP_REGISTER_MESSAGE_VARIABLE
