/*
 * Turns one menu page into a menu VOB in the manager's temporary folder and measures the result.
 * The base class keeps the sources, colours and buttons, while the derived class does the
 * multiplexing. Validate has to run first, because it computes the button neighbours that the
 * highlight record takes in. Author then calls BuildVOB, which encodes the mask as a subpicture
 * and multiplexes it with the picture, the optional music and the highlight, and AnalyzeVOB, which
 * reads the finished file back. Progress travels through one process-wide callback slot, and
 * failures go to the manager's error record.
 */
#include "vtsauthor/authoring/menu.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/kernel/fileapi.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/ifo/attributes.h"
#include "vtsauthor/ifo/navi_cmd.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/menu/adjacent_button.h"
#include "vtsauthor/menu/spu_builder.h"
#include "vtsauthor/mux/mux.h"

namespace {
// The progress callback of the menu being authored: one menu at a time per process.
MenuPercentProc& MenuProgressSlot() {
    // MuxProgress ignores its user pointer, so this slot is its way to the callback. Author fills
    // it before multiplexing and empties it on both exits that follow.
    static MenuPercentProc slot = nullptr;
    return slot;
}

int64_t FileBytes(const std::wstring& path) {
    // A file that can't be opened gives -1, which keeps it apart from an empty file with size 0.
    vts::CMediaReader file;
    return file.Open(path.c_str()) ? file.Size() : -1;
}
}  // namespace

namespace vtsauthor {

// Forgets the VOB's path without deleting the file, so DeleteOutputs has to come first if the file
// should go. The manager link is dropped too and must be set again before authoring.
void CDVDMenu::Reset() {
    m_picture.clear();
    m_bgm.clear();
    m_mask.clear();
    m_vob.clear();
    std::memset(m_selection, 0, sizeof m_selection);
    std::memset(m_action, 0, sizeof m_action);
    m_buttons.clear();
    m_vobId = m_cellId = m_vobSize = 0;
    m_manager = nullptr;
}

int CDVDMenu::SetPictureAndMask(const std::wstring& picture, const std::wstring& mask) {
    // The two paths are taken together or not at all; a refused call keeps the earlier pair.
    if (picture.empty() || mask.empty()) return 0;
    m_picture = picture;
    m_mask = mask;
    return 1;
}

int CDVDMenu::SetBGMFile(const std::wstring& path) {
    // An empty path means a silent menu: BuildVOB then passes no music and AnalyzeVOB skips the
    // audio probe.
    m_bgm = path;
    return 1;
}

CDVDButton* CDVDMenu::AddButton() {
    if (GetButtonCount() >= kMaxButtons) {
        if (m_manager) m_manager->SetError(DVD_ERR_OVER_MAX_BUTTON, this);
        return nullptr;
    }
    // Both ways of running out of memory, a null from the nothrow new and a throwing push_back,
    // end at the same error record below.
    std::unique_ptr<CDVDButton> button(new (std::nothrow) CDVDButton);
    if (button) {
        button->SetOwner(this);
        try {
            m_buttons.push_back(std::move(button));
            return m_buttons.back().get();
        } catch (const std::bad_alloc&) {
        }
    }
    if (m_manager) m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
    return nullptr;
}

CDVDButton* CDVDMenu::GetButton(int index) const {
    return index >= 0 && index < GetButtonCount() ? m_buttons[index].get() : nullptr;
}

int CDVDMenu::GetButtonIndex(const CDVDButton* button) const {
    if (!button) return -1;
    for (int i = 0; i < GetButtonCount(); ++i)
        if (m_buttons[i].get() == button) return i;
    return -1;
}

int CDVDMenu::SetColor(const BYTE* colour, int selection, int set) {
    // Sets count from 1 but the arrays from 0, so set 3 lands in element 2. The four bytes are
    // copied as they stand, and GetColor hands them back in the same order.
    if (!colour || set < 1 || set > 3) return 0;
    DWORD value;
    std::memcpy(&value, colour, 4);
    (selection ? m_selection : m_action)[set - 1] = value;
    return 1;
}

int CDVDMenu::GetColor(BYTE* colour, int selection, int set) const {
    if (!colour || set < 1 || set > 3) return 0;
    DWORD value = (selection ? m_selection : m_action)[set - 1];
    std::memcpy(colour, &value, 4);
    return 1;
}

void CDVDMenu::ComputeAdjacentButtons() {
    if (m_buttons.empty()) return;
    CDVDAdjacentButton search;
    for (const auto& b : m_buttons) search.AddButton(b.get());
    search.Compute();
}

// The base class can't produce a VOB; a menu kind that can be authored overrides this and
// BuildVOB.
int CDVDMenu::Author(int, int, MenuPercentProc) { return 0; }

// The neighbours are computed last, so a menu that fails an earlier check keeps those it had. A
// menu without buttons passes.
int CDVDMenu::Validate() {
    for (const auto& b : m_buttons)
        if (b->GetOwner() != this || !b->CheckNeighbours()) return 0;
    if (m_picture.empty() || m_mask.empty()) return 0;
    ComputeAdjacentButtons();
    return 1;
}

int CDVDMenu::BuildVOB(wchar_t*) { return 0; }

int CDVDMenu::AnalyzeVOB() {
    // Needs the path that BuildVOB stores and the manager's TV system.
    if (m_vob.empty() || !m_manager) return 0;
    CAnalyzeVOB analysis;
    const bool music = !m_bgm.empty();
    if (!analysis.AddFile(m_vob.c_str()) || !analysis.ProbeVideo()) return 0;
    if (music && !analysis.ProbeAudio()) return 0;
    m_media.Reset();
    if (!MediaFromAnalysis(analysis, music, m_manager->GetTVSystem(), 7, true, &m_media)) return 0;
    const int64_t bytes = FileBytes(m_vob);
    if (bytes < 0) return 0;
    // The size is kept in 2048-byte sectors: 1,048,576 bytes become 512.
    m_vobSize = static_cast<int>(bytes / 2048);
    return 1;
}

int CDVDMenu::DeleteOutputs() {
    if (!m_vob.empty()) {
        vts::DeleteMediaFile(m_vob.c_str());
        // Emptying the path makes a second call do nothing.
        m_vob.clear();
    }
    return 1;
}

}  // namespace vtsauthor

CDVDNormalMenu::CDVDNormalMenu() { MenuProgressSlot() = nullptr; }

CDVDNormalMenu::~CDVDNormalMenu() { MenuProgressSlot() = nullptr; }

int CDVDNormalMenu::Author(int vobId, int cellId, MenuPercentProc progress) {
    if (m_picture.empty() || m_mask.empty() || vobId < 0 || cellId < 0 || cellId > 99) return 0;
    m_vobId = vobId;
    m_cellId = cellId;
    // The first code recorded wins, so an old one left standing would hide this menu's failure.
    if (m_manager) m_manager->ClearError();
    MenuProgressSlot() = progress;
    // The code moves on with the steps, so one SetError serves both failures. If BuildVOB already
    // recorded a multiplexing error, that earlier code stays.
    int code = DVD_ERR_CREATE_MENUVOB;
    if (BuildVOB(nullptr)) {
        code = DVD_ERR_ANALYZE_MENUVOB;
        if (AnalyzeVOB()) {
            MenuProgressSlot() = nullptr;
            return 1;
        }
    }
    if (m_manager) m_manager->SetError(code, this);
    MenuProgressSlot() = nullptr;
    return 0;
}

int CDVDNormalMenu::MuxProgress(int, int percent, void*) {
    MenuPercentProc callback = MenuProgressSlot();
    // A callback that answers 0 becomes 2 for the multiplexer; any other answer, or no callback,
    // gives 0.
    return callback && !callback(percent) ? 2 : 0;
}

void CDVDNormalMenu::FillHighlight(vtsauthor::HighlightRecord& record) const {
    record = vtsauthor::HighlightRecord{};
    const int n = GetButtonCount();
    record.buttonCount = static_cast<uint8_t>(n);
    record.selectableCount = static_cast<uint8_t>(n);
    for (int set = 1; set <= 3; ++set) {
        BYTE selection[4] = {}, action[4] = {};
        GetColor(selection, 1, set);
        GetColor(action, 0, set);
        vtsauthor::SetHighlightColours(record, set, selection, action);
    }
    std::vector<vtsauthor::CDVDButton*> buttons;
    for (const auto& b : m_buttons) buttons.push_back(b.get());
    const int tv = m_manager ? m_manager->GetTVSystem() : 0;
    vtsauthor::FillHighlightButtons(record, buttons.data(), n, tv, true);
    const int program = m_manager ? m_manager->MenuButtonProgramNumber(this) : 0;
    for (int i = 0; i < n && i < vtsauthor::HighlightRecord::kMaxButtons; ++i) {
        const CObjectBase* link = m_buttons[i]->GetLink();
        const int kind = link ? link->GetKind() : kKindObject;
        // The title test is a range, so it depends on the order of the kind constants. Buttons
        // with any other link, or none, keep the zero command of the fresh record.
        const bool leads = (kind >= kKindMovieTitle && kind <= kKindMusicTitle) || kind == kKindMusic ||
                           kind == kKindChapter || kind == kKindNormalMenu;
        if (!leads) continue;
        // Every linked button goes to the same button program and differs just in its one-based
        // number: the third button passes 3.
        const NaviWord w = navi::SetGprm6LinkPgc(static_cast<WORD>(i + 1), static_cast<WORD>(program));
        record.buttons[i].commandHigh = w.high;
        record.buttons[i].commandLow = w.low;
    }
}

int CDVDNormalMenu::BuildVOB(wchar_t* progressText) {
    (void)progressText;
    if (!m_manager) return 0;
    vtsauthor::HighlightRecord record;
    FillHighlight(record);
    uint8_t highlight[vtsauthor::HighlightRecord::kSize];
    record.Store(highlight);

    const std::wstring& temp = m_manager->TempFolder();
    const std::wstring spu = MakeTempFile(temp, L"spu");
    if (spu.empty()) return 0;
    bool ok = false;
    CSPUBuilder builder;
    if (builder.Build(m_mask.c_str(), spu.c_str(), m_manager->GetTVSystem())) {
        const std::wstring nmv = MakeTempFile(temp, L"nmv");
        if (!nmv.empty()) {
            std::wstring output = nmv;
            const size_t dot = output.find_last_of(L'.');
            const size_t slash = output.find_last_of(L"\\/");
            // A dot counts only after the last slash. With "a.b\nmv1" nothing is cut and the
            // output is "a.b\nmv1.M00"; "a.b\nmv1.tmp" gives the same name.
            if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) output.erase(dot);
            output += L".M00";
            const int result = MuxMenuVob(m_picture.c_str(), m_bgm.empty() ? nullptr : m_bgm.c_str(), spu.c_str(),
                                          output.c_str(), highlight, m_vobId, m_cellId, &CDVDNormalMenu::MuxProgress,
                                          this, -1);
            // The temporary file only reserved the name; it has to go before the rename, which
            // fails on Windows if the target exists.
            const int parts = MuxGetPartCount();
            vts::DeleteMediaFile(nmv.c_str());
            if (result && parts == 1 &&
                std::rename(vts::NativeMediaPath(MuxGetPartPath(0).c_str()).c_str(),
                            vts::NativeMediaPath(nmv.c_str()).c_str()) == 0) {
                // Stored only after the rename, so the path never names a half-written VOB.
                m_vob = nmv;
                ok = true;
            } else {
                // Whatever the run left behind goes too.
                for (int k = 0; k < parts; ++k) vts::DeleteMediaFile(MuxGetPartPath(k).c_str());
                m_manager->SetError(DVD_ERR_MULTIPLEX, this);
            }
        }
    }
    vts::DeleteMediaFile(spu.c_str());
    return ok ? 1 : 0;
}
