// Steps the wizard roads share, on top of the program driver: numbered step pictures, typing
// into an edit box, a file named in the program's file dialog, message boxes answered by
// their buttons, a row picked from a drop-down list, the wizard's Next button, the writing
// page's way to a written image, and the outside tools' figures (lsdvd's title lengths,
// ffprobe's duration, a title set's program chains read from its IFO).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/main/tests/program_driver.h"
#include "app/resources/editor_ids.h"
#include "app/resources/main_ids.h"
#include "app/resources/wizard_ids.h"
#include "app/resources/workflow_ids.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"
#include "platform/registry/registry.h"
#include "testing/fixtures/recorder_session.h"

namespace road {

// Control ids of the platform's file dialogs and of the message boxes' buttons.
constexpr unsigned kFileNameEdit = 0x0480;
constexpr unsigned kOk = 1, kCancel = 2, kYes = 6, kNo = 7;

// The program's own texts the roads wait for, in either of its languages (the message boxes
// of the libraries follow the locale).
using Texts = std::vector<std::string>;
inline const char* const kImageWritten = "DVDイメージの作成に成功しました";
inline const Texts kImageWrittenTexts = {kImageWritten, "The DVD image was created"};
// What a run that wrote the disc in the recorder ends with.
inline const Texts kDiscWrittenTexts = {"書き込みが完了しました", "Writing completed"};
inline const Texts kRipDone = {"リッピングが終了しました", "Ripping has finished"};

// Tools a road needs besides the driver's; under CI a missing one fails the test.
inline bool NeedTools(std::vector<const char*> tools)
{
    std::string why;
    const bool driver = e2e::ProgramDriver::Available(&why);
    std::string missing = fixtures::MissingTools(tools);
    if (driver && missing.empty()) return true;
    const std::string text = (driver ? "" : why + ";") + (missing.empty() ? "" : " not installed:" + missing);
    if (e2e::ProgramDriver::UnderCi()) {
        ADD_FAILURE() << text;
    } else {
        std::printf("missing: %s\n", text.c_str());
    }
    return false;
}

// The "Windows" form of a path under the test root, as a user types it in a file dialog.
inline std::string WindowsPath(const std::string& native)
{
    // UTF-8, as the keyboard types it.
    return plat::WideToUtf8(plat::ToWindowsPath(native));
}

// A value under HKEY_CURRENT_USER of the shared settings root (outside the program's profile).
inline void SetDword(const wchar_t* path, const wchar_t* name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// lsdvd's titles of an image: title number -> length in seconds.
inline std::map<int, double> TitleLengths(const std::string& lsdvdOutput)
{
    std::map<int, double> out;
    static const std::regex line("Title: ([0-9]+), Length: ([0-9]+):([0-9]+):([0-9.]+)");
    for (auto it = std::sregex_iterator(lsdvdOutput.begin(), lsdvdOutput.end(), line); it != std::sregex_iterator();
         ++it)
        out[std::stoi((*it)[1])] =
            std::stoi((*it)[2]) * 3600.0 + std::stoi((*it)[3]) * 60.0 + std::stod((*it)[4]);
    return out;
}

// The lengths lsdvd gives the chapters of one title, in seconds, in order.
inline std::vector<double> ChapterLengths(const std::string& lsdvdOutput, int title)
{
    std::vector<double> out;
    char head[32];
    std::snprintf(head, sizeof head, "Title: %02d,", title);
    const size_t at = lsdvdOutput.find(head);
    if (at == std::string::npos) return out;
    const size_t end = lsdvdOutput.find("Title: ", at + 1);
    const std::string part = lsdvdOutput.substr(at, end == std::string::npos ? std::string::npos : end - at);
    static const std::regex line("Chapter: [0-9]+, Length: ([0-9]+):([0-9]+):([0-9.]+)");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]) * 3600.0 + std::stoi((*it)[2]) * 60.0 + std::stod((*it)[3]));
    return out;
}

// ffprobe's duration of a media file in seconds (-1 when it cannot tell).
inline double Duration(const std::string& path)
{
    std::string out;
    if (fixtures::Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'", &out) != 0)
        return -1;
    return std::atof(out.c_str());
}

// A title set's program chains as its IFO gives them: each chain's playback time and its
// cells' playback and still times (a still picture's cell holds its picture for the still
// time after its short playback; 255, an endless still, is kept as is). Read from the title
// set's IFO taken out of the image; empty with `why` when it cannot be read.
struct Cell {
    double playback = 0;
    unsigned still = 0;
};
struct ProgramChain {
    double playback = 0;
    std::vector<Cell> cells;
};
inline std::vector<ProgramChain> TitleSetChains(const std::string& image, int titleSet, std::string* why)
{
    char name[32];
    std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", titleSet);
    const std::string ifo = fixtures::TestRoot() + "/" + name;
    std::error_code ec;
    std::filesystem::remove(ifo, ec);
    std::string out;
    if (fixtures::Shell("xorriso -osirrox on -indev '" + image + "' -extract /VIDEO_TS/" + name + " '" + ifo + "' 2>&1",
                        &out) != 0) {
        *why = out;
        return {};
    }
    const std::string b = fixtures::ReadText(ifo);
    const auto u8 = [&](size_t at) { return at < b.size() ? static_cast<unsigned>(static_cast<unsigned char>(b[at])) : 0u; };
    const auto u16 = [&](size_t at) { return u8(at) << 8 | u8(at + 1); };
    const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    // Hours, minutes, seconds and frames in BCD, the frame rate in the frame byte's top bits.
    const auto time = [&](size_t at) {
        const auto bcd = [](unsigned v) { return (v >> 4) * 10 + (v & 15); };
        const double rate = (u8(at + 3) >> 6) == 1 ? 25.0 : 30000.0 / 1001;
        return bcd(u8(at)) * 3600.0 + bcd(u8(at + 1)) * 60.0 + bcd(u8(at + 2)) + bcd(u8(at + 3) & 0x3F) / rate;
    };
    std::vector<ProgramChain> chains;
    const size_t pgcit = static_cast<size_t>(u32(0xCC)) * 2048;
    const unsigned count = u16(pgcit);
    for (unsigned i = 0; i < count; ++i) {
        const size_t pgc = pgcit + u32(pgcit + 8 + 8 * i + 4);
        ProgramChain chain;
        chain.playback = time(pgc + 4);
        const size_t table = pgc + u16(pgc + 0xE8);
        for (unsigned c = 0; c < u8(pgc + 3); ++c)
            chain.cells.push_back({time(table + 24 * c + 4), u8(table + 24 * c + 2)});
        chains.push_back(std::move(chain));
    }
    if (chains.empty()) *why = "no program chain in " + std::string(name) + " (" + std::to_string(b.size()) + " bytes)";
    return chains;
}

// What a shown window says that does not belong on one screen of the program: a caption of
// the platform's common dialogs and message boxes, or of the program's own windows, in English
// beside the program's Japanese, or a drive path ("C:\\...") where the user knows a file-system
// path. Edits are left out: the roads type drive paths into them themselves.
inline std::vector<std::string> ForeignTexts(const std::vector<e2e::MapWindow>& windows)
{
    static const char* const kEnglish[] = {
        "Open", "&Open", "Save As", "&Save", "Cancel", "Look &in:", "File &name:", "Files of &type:",
        "Browse for Folder", "&Yes", "&No", "&Retry", "&Abort", "&Ignore", "Error", "Color", "Font",
        "File name", "Start capture", "End capture",
    };
    std::vector<std::string> found;
    for (const e2e::MapWindow& w : windows) {
        if (!w.visible || w.text.empty() || w.cls == "Edit") continue;
        for (const char* english : kEnglish)
            if (w.text == english) found.push_back(w.cls + " \"" + w.text + "\"");
        if (w.text.find("C:\\") != std::string::npos || w.text.find("c:\\") != std::string::npos)
            found.push_back(w.cls + " \"" + w.text + "\"");
    }
    return found;
}

// The controls a user works with on the shown windows that a screen reader cannot name: no
// name, a button named by one letter or symbol ("C", "×", "小"), or a word a template or a
// class left in place ("Static", "TVSAFE", "CAP設定", "EDITBASE", "ActiveMovie Window"), that
// is a name of Latin letters where the program speaks Japanese, apart from the few words its
// screens show in Latin letters. A button that frames other controls is a group, not a control.
// Other windows (panes, videos) may go without a name, but not carry such a word.
inline std::vector<std::string> UnsaidControls(const std::vector<e2e::MapWindow>& windows)
{
    static const char* const kInteractive[] = {
        "Button",        "Edit",          "ComboBox",          "ComboBoxEx32",    "ListBox",    "SysListView32",
        "SysTreeView32", "msctls_trackbar32", "msctls_updown32", "SysTabControl32", "RichEdit20W", "RichEdit50W",
    };
    static const char* const kLatinWords[] = {"OK", "DVD", "BGM", "IN", "OUT", "AUTO SCAN", "CD", "BD", "MPEG2", "AVI"};
    static const char* const kTemplateWords[] = {"CAP設定"};
    auto groups = [&](const e2e::MapWindow& b) {
        for (const e2e::MapWindow& o : windows)
            if (o.parent == b.parent && o.handle != b.handle && o.visible && o.left >= b.left && o.right <= b.right &&
                o.topEdge >= b.topEdge && o.bottom <= b.bottom && o.Width() < b.Width())
                return true;
        return false;
    };
    // The platform's controls and their parts; any other window holds others or shows a
    // picture of its own (a pane, a video), and where it has a name, that says what it is for.
    static const char* const kControls[] = {
        "Static", "ScrollBar", "msctls_progress32", "SysHeader32", "ToolbarWindow32", "tooltips_class32", "ComboLBox",
    };
    std::vector<std::string> found;
    for (const e2e::MapWindow& w : windows) {
        if (!w.visible || w.parent == 0) continue;
        bool control = false;
        for (const char* cls : kInteractive) control = control || w.cls == cls;
        for (const char* cls : kControls) control = control || w.cls == cls;
        if (!control) {
            bool latin = true, letter = false, known = false;
            for (const char c : w.name) {
                latin = latin && static_cast<unsigned char>(c) < 0x80;
                letter = letter || std::isalpha(static_cast<unsigned char>(c));
            }
            for (const char* word : kLatinWords) known = known || w.name == word;
            if (latin && letter && !known)
                found.push_back("window " + w.cls + " " + std::to_string(w.id) + " is named by the stand-in \"" + w.name + "\"");
            continue;
        }
        bool interactive = false;
        for (const char* cls : kInteractive) interactive = interactive || w.cls == cls;
        if (!interactive || (w.cls == "Button" && groups(w))) continue;
        const std::string where = w.cls + " " + std::to_string(w.id);
        if (w.name.empty()) {
            found.push_back(where + " has no name");
            continue;
        }
        bool latin = true, known = false;
        size_t letters = 0;
        for (size_t i = 0; i < w.name.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(w.name[i]);
            if (c >= 0x80) latin = false;
            if ((c & 0xC0) != 0x80) ++letters;
        }
        for (const char* word : kLatinWords) known = known || w.name == word;
        for (const char* word : kTemplateWords) latin = latin || w.name == word;
        if (w.cls == "Button" && letters == 1) found.push_back(where + " is named only \"" + w.name + "\"");
        else if (latin && !known) found.push_back(where + " is named by the stand-in \"" + w.name + "\"");
    }
    return found;
}

// One road through the running program: its driver and its numbered step pictures
// (<prefix>-NN-<step>.png under DVDSUITE_PNG_DIR).
class Road {
public:
    // Step pictures are numbered from `first`: roads that share a prefix and run as separate
    // processes (as ctest runs each test) start at numbers of their own.
    Road(e2e::ProgramDriver& driver, std::string prefix, int first = 1)
        : d(driver), m_prefix(std::move(prefix)), m_step(first - 1)
    {
    }

    void Snap(const std::string& step)
    {
        char number[16];
        std::snprintf(number, sizeof number, "-%02d-", ++m_step);
        d.Snap(m_prefix + number + step, false);
        // Every screen speaks the program's language and shows the paths the user knows.
        const std::vector<e2e::MapWindow> windows = d.Windows();
        for (const std::string& text : ForeignTexts(windows)) ADD_FAILURE() << step << ": " << text;
        // Every control a user works with says what it is to a screen reader.
        for (const std::string& control : UnsaidControls(windows)) ADD_FAILURE() << step << ": " << control;
    }

    // The program's main window: the top-level window with the close button of its own.
    static bool IsMainWindow(const std::vector<e2e::MapWindow>& windows, const e2e::MapWindow& top)
    {
        for (const e2e::MapWindow& w : windows)
            if (w.parent == top.handle && w.id == IDC_MAIN_CLOSE) return true;
        return false;
    }

    // Waits until the program settled on its main window alone (a progress window or dialog
    // went, and none follows).
    bool WaitMainAlone(const std::string& what, int ms = 120000)
    {
        return d.WaitFor(what, e2e::ProgramDriver::Bound(ms), [&] {
            std::vector<e2e::MapWindow> windows;
            if (!d.Settled(&windows)) return false;
            for (const e2e::MapWindow& top : windows)
                if (top.parent == 0 && top.visible && !IsMainWindow(windows, top)) return false;
            return !windows.empty();
        });
    }

    // A top-level window other than the main window (a dialog or message box) holding a
    // visible control of one of `ids`; the first such control found.
    std::optional<e2e::MapWindow> DialogControl(std::initializer_list<unsigned> ids) const
    {
        const auto windows = d.Windows();
        for (const e2e::MapWindow& top : windows) {
            if (top.parent != 0 || !top.visible || IsMainWindow(windows, top)) continue;
            for (unsigned id : ids)
                for (const e2e::MapWindow& w : windows)
                    if (w.top == top.handle && w.parent != 0 && w.id == id && w.visible && w.enabled) return w;
        }
        return std::nullopt;
    }

    // Replaces an edit box's text by typing, as a user does (click, select all, type), and
    // waits until the box shows it.
    // A letter the display's keyboard lacks is typed on a key the driver binds for it first;
    // should a key still be lost on a loaded machine, the text is typed again, up to three
    // times, while the box does not show it.
    bool TypeInto(const e2e::MapWindow& edit, const std::string& text)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!d.ClickAt(edit.CenterX(), edit.CenterY()) || !d.Key("End shift+Home") || !d.Type(text)) return false;
            if (d.WaitFor("the edit box " + std::to_string(edit.id) + " to show \"" + text + "\"", e2e::ProgramDriver::Bound(10000), [&] {
                    for (const e2e::MapWindow& w : d.Windows())
                        if (w.handle == edit.handle) return w.text == text;
                    return false;
                }))
                return true;
        }
        return false;
    }

    // With the file dialog's name typed into `edit`: a picture, its OK button, and the dialog gone.
    bool ConfirmFileDialog(const e2e::MapWindow& edit)
    {
        Snap("file-dialog");
        std::optional<e2e::MapWindow> ok;
        for (const e2e::MapWindow& w : d.Windows())
            if (w.top == edit.top && w.id == kOk && w.visible) ok = w;
        if (!ok || !d.ClickAt(ok->CenterX(), ok->CenterY())) return false;
        return d.WaitFor("the file dialog to close", e2e::ProgramDriver::Bound(15000), [&] {
            for (const e2e::MapWindow& w : d.Windows())
                if (w.handle == edit.handle && w.visible) return false;
            return true;
        });
    }

    // Waits for a file dialog, types `path` as its file name and presses its OK button.
    bool ChooseFile(const std::string& path, int ms = 30000)
    {
        std::optional<e2e::MapWindow> edit;
        if (!d.WaitFor("a file dialog", e2e::ProgramDriver::Bound(ms), [&] { return (edit = DialogControl({kFileNameEdit})).has_value(); }))
            return false;
        if (!TypeInto(*edit, path)) return false;
        return ConfirmFileDialog(*edit);
    }

    // Waits for a file dialog, opens `folder` by typing it as the name (Enter), then takes
    // the files `names` of it at once, typed in quotes.
    bool ChooseFolderThenFiles(const std::string& folder, const std::vector<std::string>& names, int ms = 30000)
    {
        std::optional<e2e::MapWindow> edit;
        if (!d.WaitFor("a file dialog", e2e::ProgramDriver::Bound(ms), [&] { return (edit = DialogControl({kFileNameEdit})).has_value(); }))
            return false;
        if (!TypeInto(*edit, folder) || !d.Key("Return")) return false;
        // The folder opened: the name box is emptied.
        if (!d.WaitFor("the folder opened in the file dialog", e2e::ProgramDriver::Bound(15000), [&] {
                for (const e2e::MapWindow& w : d.Windows())
                    if (w.handle == edit->handle) return w.text.empty();
                return false;
            }))
            return false;
        std::string quoted;
        for (const std::string& name : names) quoted += (quoted.empty() ? "\"" : " \"") + name + "\"";
        if (!TypeInto(*edit, quoted)) return false;
        return ConfirmFileDialog(*edit);
    }

    // How many message boxes saying one of `texts` were shown so far.
    size_t BoxesSaying(const Texts& texts) const
    {
        size_t n = 0;
        for (const std::string& box : d.MessageBoxes())
            for (const std::string& text : texts)
                if (box.find(text) != std::string::npos) {
                    ++n;
                    break;
                }
        return n;
    }

    // Waits for a new message box saying one of `texts` (one more than `before` of them) and
    // presses its button `button`.
    bool AnswerBox(const Texts& texts, unsigned button, size_t before = 0, int ms = 30000)
    {
        std::optional<e2e::MapWindow> control;
        if (!d.WaitFor("a message box saying \"" + texts[0] + "\" with button " + std::to_string(button), e2e::ProgramDriver::Bound(ms), [&] {
                return BoxesSaying(texts) > before && (control = DialogControl({button})).has_value();
            }))
            return false;
        Snap("message");
        const std::uintptr_t box = control->top;
        if (!d.ClickAt(control->CenterX(), control->CenterY())) return false;
        return d.WaitFor("the message box to close", e2e::ProgramDriver::Bound(15000), [&] {
            for (const e2e::MapWindow& w : d.Windows())
                if (w.handle == box && w.visible) return false;
            return true;
        });
    }

    // Picks row `row` (from 0) of a drop-down list: a click opens its list, a click on the
    // row chooses it (the list's rows are 13 pixels high inside a one-pixel border).
    bool PickFromList(unsigned id, int row)
    {
        auto combo = d.FindControl(id);
        if (!combo || !d.ClickAt(combo->CenterX(), combo->CenterY())) return false;
        std::optional<e2e::MapWindow> rows;
        if (!d.WaitFor("the list of " + std::to_string(id) + " open", e2e::ProgramDriver::Bound(10000), [&] {
                for (const e2e::MapWindow& w : d.Windows())
                    if (w.parent == 0 && w.visible && w.cls == "ComboLBox") return (rows = w).has_value();
                return false;
            }))
            return false;
        Snap("list-open");
        if (!d.ClickAt(rows->CenterX(), rows->topEdge + 1 + 13 * row + 6)) return false;
        return d.WaitFor("the list of " + std::to_string(id) + " closed", e2e::ProgramDriver::Bound(10000), [&] {
            for (const e2e::MapWindow& w : d.Windows())
                if (w.handle == rows->handle && w.visible) return false;
            return true;
        });
    }

    // The wizard frame's Next button.
    bool Next() { return d.ClickControl(IDC_EZ_NEXT); }

    // From the wizard's writing page to a written image: Write, the image's file name in the
    // save dialog, Yes to saving the project first (and its name in the project save dialog
    // when it has none yet), then the success message answered.
    bool WriteImage(const std::string& image, const std::string& projectName, int ms = 300000)
    {
        if (!d.WaitFor("the writing page", e2e::ProgramDriver::Bound(60000), [&] { return d.FindControl(IDC_EZW_WRITE).has_value(); }))
            return false;
        Snap("writing-page");
        const auto boxesBefore = d.MessageBoxes().size();
        if (!d.ClickControl(IDC_EZW_WRITE) || !ChooseFile(WindowsPath(image))) return false;
        bool answered = false, named = false;
        bool ok = d.WaitFor("the image written", e2e::ProgramDriver::Bound(ms), [&] {
            if (BoxesSaying(kImageWrittenTexts) > 0) return true;
            if (!answered && d.MessageBoxes().size() > boxesBefore) {
                if (auto yes = DialogControl({kYes})) {
                    Snap("save-question");
                    answered = d.ClickAt(yes->CenterX(), yes->CenterY());
                }
            }
            if (!named) {
                if (auto name = DialogControl({IDC_PSAVE_NAME})) {
                    named = true;
                    if (!TypeInto(*name, projectName)) return false;
                    Snap("project-name");
                    for (const e2e::MapWindow& w : d.Windows())
                        if (w.top == name->top && w.id == kOk && w.visible) d.ClickAt(w.CenterX(), w.CenterY());
                }
            }
            return false;
        });
        if (!ok) return false;
        Snap("written");
        return AnswerBox(kImageWrittenTexts, kOk);
    }

    e2e::ProgramDriver& d;

private:
    std::string m_prefix;
    int m_step;
};

// Whether a box says one of `texts` (the program's Japanese text or its English form, which
// it shows outside a Japanese locale).
inline bool Says(const std::string& box, std::initializer_list<const char*> texts)
{
    for (const char* text : texts)
        if (box.find(text) != std::string::npos) return true;
    return false;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A visible control of `id` whose parent also holds a control of `sibling` (ids that two
// windows share are told apart by a neighbour).
inline std::optional<e2e::MapWindow> ControlBeside(const e2e::ProgramDriver& d, unsigned id, unsigned sibling)
{
    const auto windows = d.Windows();
    for (const e2e::MapWindow& w : windows) {
        if (w.id != id || !w.visible || w.parent == 0) continue;
        for (const e2e::MapWindow& s : windows)
            if (s.parent == w.parent && s.id == sibling) return w;
    }
    return std::nullopt;
}

// The writing page's Start (its id is also the main window's own "main" button's).
inline bool ClickStart(e2e::ProgramDriver& d)
{
    auto start = ControlBeside(d, IDC_SW_START, IDC_SW_AUTO);
    return start && d.ClickAt(start->CenterX(), start->CenterY());
}

// Only the main window is up (no progress window, dialog or message box over it).
inline bool OnlyMainWindow(const std::vector<e2e::MapWindow>& windows)
{
    int tops = 0;
    for (const e2e::MapWindow& w : windows)
        if (w.parent == 0 && w.visible) ++tops;
    return tops == 1;
}
inline bool OnlyMainWindow(const e2e::ProgramDriver& d) { return OnlyMainWindow(d.Windows()); }

// The program settled on its main window alone: it took in every step so far and waits for
// the user, with no progress window, dialog or message box over it. What a step that opens
// work (a file chosen, a save) waits for before the next: a dialog that closed is followed a
// moment later by the progress window of the work it asked for, and a click sent in between
// reaches that window's loop, which lets only its own input through.
inline bool MainWindowSettled(const e2e::ProgramDriver& d)
{
    std::vector<e2e::MapWindow> windows;
    return d.Settled(&windows) && OnlyMainWindow(windows);
}

// Waits until the program has closed the recording at `path`. The capture window's record
// button comes back at once when the end is clicked; the capture's next tick stops the graph
// and completes the file.
inline bool WaitRecordingClosed(e2e::ProgramDriver& d, const std::string& path)
{
    return d.WaitFor("the recording closed", e2e::ProgramDriver::Bound(30000), [&] { return !d.HoldsOpen(path); });
}

// Waits until the program settled on one window (titled `topTitle`, or any) alone with a
// visible, enabled control `id` (no start-up picture beside it: a press while that is up only
// closes it), clicks the control once, and waits until `ready`.
inline bool ClickSettled(e2e::ProgramDriver& d, unsigned id, const std::string& what, const std::function<bool()>& ready,
                         const std::string& topTitle = "", int ms = 90000)
{
    std::optional<e2e::MapWindow> control;
    if (!d.WaitFor("control " + std::to_string(id) + " with the program settled", e2e::ProgramDriver::Bound(ms), [&] {
            std::vector<e2e::MapWindow> windows;
            control.reset();
            if (!d.Settled(&windows) || !OnlyMainWindow(windows)) return false;
            for (const e2e::MapWindow& w : windows)
                if (w.parent == 0 && w.visible && w.text.find(topTitle) != std::string::npos)
                    for (const e2e::MapWindow& c : windows)
                        if (c.top == w.handle && c.parent != 0 && c.id == id && c.visible && c.enabled) control = c;
            return control.has_value();
        }))
        return false;
    return d.ClickAt(control->CenterX(), control->CenterY()) &&
           d.WaitFor(what, e2e::ProgramDriver::Bound(30000), ready);
}

// The former name of ClickSettled, kept for the roads that still call it.
inline bool ClickUntil(e2e::ProgramDriver& d, unsigned id, const std::string& what, const std::function<bool()>& ready,
                       const std::string& topTitle = "")
{
    return ClickSettled(d, id, what, ready, topTitle);
}

// Opens the editor's project pop-up with its button, once the program settled on its main
// window; the pop-up ("save" is its first row).
inline std::optional<e2e::MapWindow> OpenProjectMenu(e2e::ProgramDriver& d)
{
    std::optional<e2e::MapWindow> button, menu;
    if (!d.WaitFor("the project button with the program settled", e2e::ProgramDriver::Bound(60000),
                   [&] { return MainWindowSettled(d) && (button = d.FindControl(IDC_EDIT_PROJECT)).has_value(); }) ||
        !d.ClickAt(button->CenterX(), button->CenterY()))
        return std::nullopt;
    d.WaitFor("the project pop-up", e2e::ProgramDriver::Bound(15000), [&] {
        for (const e2e::MapWindow& w : d.Windows())
            if (w.parent == 0 && w.visible && w.cls == "#32768") return (menu = w).has_value();
        return false;
    });
    return menu;
}

}  // namespace road
