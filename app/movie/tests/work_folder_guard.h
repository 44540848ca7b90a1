// A test's work folder and TV standard, set for the program's settings and the timeline's,
// and the work folder and the timeline's settings put back when the guard goes (also when a
// failed assertion ends the test early).
#pragma once

#include <string>

#include "app/frame/sys_settings.h"
#include "app/movie/timeline/basetimeline.h"
#include "platform/kernel/path.h"

namespace movietool {

class WorkFolderGuard {
public:
    WorkFolderGuard(const std::string& folder, CTVStandard standard)
        : settings_(CSysSettings::GetInstance()), savedWork_(settings_->m_strWorkFolder) {
        const std::wstring windows = plat::ToWindowsPath(folder);
        settings_->m_tvStandard = standard;
        settings_->m_strWorkFolder = CString(windows.c_str());
        savedTimeline_ = CBaseTimeline::SetSettingsSource([standard, windows] {
            TimelineSettings s;
            s.tvStandard = standard;
            s.workFolder = windows;
            return s;
        });
    }
    ~WorkFolderGuard() {
        CBaseTimeline::SetSettingsSource(savedTimeline_);
        settings_->m_strWorkFolder = savedWork_;
    }
    WorkFolderGuard(const WorkFolderGuard&) = delete;
    WorkFolderGuard& operator=(const WorkFolderGuard&) = delete;

private:
    CSysSettings* settings_;
    CString savedWork_;
    CBaseTimeline::SettingsSource savedTimeline_;
};

}  // namespace movietool
