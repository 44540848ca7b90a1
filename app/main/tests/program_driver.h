// Drives the built authorstudio as its own process, the way a user does: the program runs on
// a virtual X display (Xvfb) with its SDL presenter, the driver reads the window map the
// presenter writes (DVDSUITE_WINDOW_MAP) to find windows and controls, and sends real
// pointer and keyboard input with xdotool. Message boxes are read from the program's
// message-box log (DVDSUITE_MESSAGEBOX_LOG). Every wait is bounded; a failed wait leaves
// what was seen in Seen().
//
// The test process's settings root (DVDSUITE_SETTINGS_ROOT) is the program's: profile
// values given to the constructor are written there before the start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace e2e {

// One line of the window map: a top-level window or one of its child windows.
struct MapWindow {
    std::uintptr_t handle = 0;
    std::uintptr_t parent = 0;  // 0 for a top-level window
    std::uintptr_t top = 0;     // the top-level window it lies in
    unsigned id = 0;            // control id (0 for a top-level window)
    std::string cls;
    std::string text;  // UTF-8, unescaped
    std::string name;  // the accessible name (what a screen reader reads), UTF-8
    int left = 0, topEdge = 0, right = 0, bottom = 0;  // screen rectangle
    bool visible = false, enabled = false, focused = false;

    int CenterX() const { return (left + right) / 2; }
    int CenterY() const { return (topEdge + bottom) / 2; }
    int Width() const { return right - left; }
    int Height() const { return bottom - topEdge; }
};

// Parses the text of a window map (lines after the '#' header).
std::vector<MapWindow> ParseWindowMap(const std::string& text);

// A value of the program's profile (HKCU\Software\HALVERN\authorstudio\<section>).
struct ProfileValue {
    std::string section;
    std::string name;
    std::variant<unsigned, std::string> value;
};

class ProgramDriver {
public:
    // Whether Xvfb, xdotool and ffmpeg are installed; `why` names what is missing.
    static bool Available(std::string* why);
    // True when the test must fail rather than skip for a missing tool (CI=true).
    static bool UnderCi();
    // A wait's bound for this build: `ms`, or four times it in a sanitized build, whose
    // program runs several times slower.
    static int Bound(int ms);

    // Starts Xvfb (1280x1024x24) and the program on it with `args` (after the program's
    // path) and the extra environment, in the folder <settings root>/home (its HOME too); the
    // profile values are written first. Started() tells whether both came up.
    ProgramDriver(std::vector<std::string> args = {}, std::vector<std::pair<std::string, std::string>> env = {},
                  std::vector<ProfileValue> profile = {});
    ~ProgramDriver();  // Close()
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    bool Started() const;
    std::string Display() const;       // ":N"
    std::string SettingsRoot() const;  // the program's (and the test's) settings root

    // The current window map (empty before the presenter wrote one).
    std::vector<MapWindow> Windows() const;
    // Whether the program settled: the window map was written while the program waited for
    // input with nothing left to handle, after it had taken every key and button event this
    // driver sent (the map's "# waiting for input" line). Then the map shows where the steps
    // so far led, not a window on the way (a dialog gone before the progress window that
    // follows it is shown). `windows`, when given, gets that same map's windows.
    bool Settled(std::vector<MapWindow>* windows = nullptr) const;
    // Whether the program has the file at `path` open (a recording it still writes).
    bool HoldsOpen(const std::string& path) const;
    // The visible top-level window whose title contains `title` ("" = the top one).
    std::optional<MapWindow> TopWindow(const std::string& title = "") const;

    // Waits until a visible top-level window whose title contains `title` is on the map.
    bool WaitForWindow(const std::string& title, int ms);
    // A visible control of `id` in the visible top-level window whose title contains
    // `topTitle` ("" = in any, the top of the Z-order first).
    std::optional<MapWindow> FindControl(unsigned id, const std::string& topTitle = "") const;
    // A visible window (top-level or child) whose text contains `text`.
    std::optional<MapWindow> FindText(const std::string& text) const;
    // Waits (bounded) for a visible, enabled control of `id` and clicks its centre.
    bool ClickControl(unsigned id, const std::string& topTitle = "", int ms = 15000);
    // Waits until `ready` holds (polled every 100 ms), for a step's own condition; `what`
    // names it in Seen() when it does not come.
    bool WaitFor(const std::string& what, int ms, const std::function<bool()>& ready);

    // Input at screen positions (the program's desktop is at the display's origin).
    bool ClickAt(int x, int y);
    // `times` clicks at one place, `delayMs` apart (a button held down by a user's clicks).
    bool ClickAt(int x, int y, int times, int delayMs);
    bool DoubleClickAt(int x, int y);
    bool RightClickAt(int x, int y);
    bool MoveTo(int x, int y);
    // Keys in xdotool's names ("Return", "Tab", "ctrl+a", "End"), one or several separated
    // by blanks.
    bool Key(const std::string& keys);
    // Types UTF-8 text as key presses.
    bool Type(const std::string& text);

    // Saves a PNG of the screen as <DVDSUITE_PNG_DIR>/<name>.png; "" when no folder is set
    // (nothing saved), else the file's path. `cropToTop`: only the top window's rectangle.
    std::string Snap(const std::string& name, bool cropToTop = true);

    // The title of the X window the program shows its desktop in (what the window
    // manager's frame and taskbar show); "" before that window is up.
    std::string HostTitle();

    // The texts of the message boxes shown so far, in order (the message-box log).
    std::vector<std::string> MessageBoxes() const;
    // Waits until a message box whose text contains `substr` has been shown.
    bool WaitForMessageBox(const std::string& substr, int ms);

    // The program's exit code once it ended within `ms`, else -1.
    int WaitExit(int ms);
    // Ends the program (SIGTERM, then SIGKILL after a bound) and the display.
    void Close();

    // What the last failed wait saw: the windows on the map and the message boxes.
    std::string Seen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace e2e
