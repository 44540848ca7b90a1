// Menu objects: one menu page with its picture, mask, optional music, colours and buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vtsauthor/authoring/object_base.h"
#include "vtsauthor/ifo/media_param.h"
#include "vtsauthor/menu/highlight.h"
#include "vtsauthor/vtsauthor.h"

// Declared rather than included, because manager.h itself includes this header.
class CDVDManager;

// Receives the percentage of the menu being multiplexed; a return of 0 asks for a stop.
typedef int (*MenuPercentProc)(int percent);

namespace vtsauthor {

// Owns its buttons but not its manager. Authoring and VOB building are virtual and fail here,
// while the analysis is shared by the derived kinds.
class CDVDMenu : public CObjectBase {
public:
    // AddButton refuses the 37th button and records an error when a manager is set.
    static constexpr int kMaxButtons = 36;

    CDVDMenu() { Reset(); }
    ~CDVDMenu() override { Reset(); }
    int GetKind() const override { return kKindMenu; }

    virtual void Reset();
    int SetPictureAndMask(const std::wstring& picture, const std::wstring& mask);
    int SetBGMFile(const std::wstring& path);
    CDVDButton* AddButton();
    CDVDButton* GetButton(int index) const;
    int SetColor(const BYTE* colour, int selection, int set);
    int GetColor(BYTE* colour, int selection, int set) const;
    int HasButton(const CDVDButton* button) const { return GetButtonIndex(button) >= 0; }
    int HoldsButton(const CDVDButton* button) const { return HasButton(button); }
    void SetUserOperation(DWORD value) { m_userOperations = value; }
    DWORD GetUserOperation() const { return m_userOperations; }
    int GetButtonCount() const { return static_cast<int>(m_buttons.size()); }
    int GetButtonIndex(const CDVDButton* button) const;
    virtual void ComputeAdjacentButtons();
    virtual int Author(int vobId, int cellId, MenuPercentProc progress);
    virtual int Validate();
    virtual int BuildVOB(wchar_t* progressText);
    // Call it after BuildVOB has succeeded; it fills the media attributes and the size in sectors.
    int AnalyzeVOB();
    virtual int DeleteOutputs();

    void SetManager(CDVDManager* manager) { m_manager = manager; }
    CDVDManager* GetManager() const { return m_manager; }
    const std::wstring& PicturePath() const { return m_picture; }
    const std::wstring& MaskPath() const { return m_mask; }
    const std::wstring& BGMPath() const { return m_bgm; }
    const std::wstring& VOBPath() const { return m_vob; }
    int VOBSize() const { return m_vobSize; }
    int VOBId() const { return m_vobId; }
    int CellId() const { return m_cellId; }
    CMediaParam& Media() { return m_media; }
    const CMediaParam& Media() const { return m_media; }

protected:
    std::wstring m_picture;
    std::wstring m_bgm;
    std::wstring m_mask;
    // Empty until BuildVOB succeeds, and again after DeleteOutputs or Reset.
    std::wstring m_vob;
    // Element 0 holds set 1. Each value is the caller's four colour bytes, not a computed number.
    DWORD m_selection[3] = {};
    DWORD m_action[3] = {};
    // Held by pointer so that a button returned by AddButton stays at its address when the vector
    // grows.
    std::vector<std::unique_ptr<CDVDButton>> m_buttons;
    DWORD m_userOperations = 0;
    int m_vobId = 0;
    int m_cellId = 0;
    // In 2048-byte sectors, rounded down.
    int m_vobSize = 0;
    // Not owned. While it is null, BuildVOB and AnalyzeVOB fail and errors go unrecorded.
    CDVDManager* m_manager = nullptr;
    CMediaParam m_media;
};

}  // namespace vtsauthor

// The menu kind that can be authored: it supplies the highlight record and the multiplexing run
// that the base class lacks.
class CDVDNormalMenu : public vtsauthor::CDVDMenu {
public:
    CDVDNormalMenu();
    ~CDVDNormalMenu() override;
    int GetKind() const override { return kKindNormalMenu; }
    int Author(int vobId, int cellId, MenuPercentProc progress) override;
    int BuildVOB(wchar_t* progressText) override;

    // The highlight record of this menu's buttons (after Validate computed their neighbours).
    void FillHighlight(vtsauthor::HighlightRecord& record) const;

private:
    // The multiplexer's progress: forwards the percentage to the menu-authoring slot.
    static int MuxProgress(int stage, int percent, void* menu);
};
