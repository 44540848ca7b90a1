// What the program is doing, as a test or an accessibility tool outside it reads it beside
// the window map (WindowMapText in winuser.h).
//
// The map's second line, "# waiting for input", a tab, 0 or 1, a tab and a count, says
// whether the program waited for input (ProgramWaitsForInput) both before and after the
// windows were read, in one wait (then the map shows a state the program settled on, not a
// step on its way from one to the next, such as a dialog gone before the progress window of
// the work it asked for is shown), and how many key and button events the presenter had taken
// from the display by then (PresenterDeviceEvents, modifier keys aside: with the program
// waiting, it had handled them all).
#pragma once

namespace plat::gui {

// Whether every thread with a shown top-level window waits for messages with nothing left
// for it (no posted, sent or input message): the program took in all it was given and waits
// for the user. False with no window shown.
bool ProgramWaitsForInput();

// How many button presses and releases, and presses and releases of keys other than the
// modifier keys (shift, control, alt and the like), the SDL presenter has taken from the
// display and queued as input (0 headless): exactly what a driver that clicks and types
// sends, however the display's keyboard reaches a character.
unsigned long PresenterDeviceEvents();

}  // namespace plat::gui
