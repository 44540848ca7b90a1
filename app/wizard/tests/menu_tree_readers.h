// Readers of a built menu tree for the picture tests: its shape as one line and the slide
// shows' seconds per picture.
#pragma once

#include <string>
#include <vector>

#include "app/model/titles.h"
#include "platform/base/text.h"

namespace wiztest {

// The shape of a menu: "name{...}" for a sub-menu, "name[n]" for a slide show of n slides.
inline std::string Shape(CDVDMenu* menu)
{
    std::string out;
    for (CDVDMenu* page = menu ? menu->GetFirstPageOfChain() : nullptr; page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i) {
            CDVDButton* button = page->GetButton(i);
            if (!button) continue;
            if (!out.empty()) out += " ";
            if (button->GetKind() == DVDITEM_SLIDE) {
                auto* show = static_cast<CDVDSlide*>(button);
                out += plat::WideToUtf8(show->GetCaption()->m_strText.GetString()) + "[" +
                       std::to_string(show->m_slides.size()) + "]";
            } else if (auto* sub = dynamic_cast<CDVDMenu*>(button)) {
                out += plat::WideToUtf8(sub->GetCaption()->m_strText.GetString()) + "{" + Shape(sub) + "}";
            }
        }
    return out;
}

// Every slide show's seconds per picture below a menu.
inline void SlideTimes(CDVDMenu* menu, std::vector<int>* out)
{
    for (CDVDMenu* page = menu ? menu->GetFirstPageOfChain() : nullptr; page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i) {
            CDVDButton* button = page->GetButton(i);
            if (button && button->GetKind() == DVDITEM_SLIDE) out->push_back(static_cast<CDVDSlide*>(button)->SlideTime);
            else if (auto* sub = dynamic_cast<CDVDMenu*>(button)) SlideTimes(sub, out);
        }
}

}  // namespace wiztest
