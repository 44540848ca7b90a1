// Slide-show and music titles before any stream is read: their limits and the commands of
// the music pages' buttons.
#include <gtest/gtest.h>

#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/vtsauthor.h"

namespace {

int ErrorOf(const CDVDManager& m) {
    int code = -1;
    m.GetError(&code, nullptr);
    return code;
}

TEST(SlideTitle, PictureLimitAndDisplayTime) {
    CDVDManager m;
    auto* slide = static_cast<CDVDTitleSlide*>(m.CreateTitle(1));
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->Validate(), 0) << "no picture";
    EXPECT_EQ(slide->AddPicture(L""), 0);
    for (int i = 0; i < CDVDTitleSlide::kMaxPictures; ++i) ASSERT_EQ(slide->AddPicture(L"C:\\p.m2v"), 1) << i;
    EXPECT_EQ(ErrorOf(m), 0);
    EXPECT_EQ(slide->AddPicture(L"C:\\p.m2v"), 0);
    EXPECT_EQ(ErrorOf(m), DVD_ERR_OVER_MAX_SLIDE);
    EXPECT_EQ(slide->GetPictureCount(), 99);
    EXPECT_EQ(slide->Validate(), 1);
    EXPECT_EQ(slide->GetPTime(), 1) << "the default";
    for (auto [given, kept] : {std::pair{-5, 0}, {0, 0}, {253, 253}, {254, 254}, {300, 254}}) {
        slide->SetPTime(given);
        EXPECT_EQ(slide->GetPTime(), kept) << given;
    }
    // A layer break on picture 3 splits it only with a frame offset.
    EXPECT_EQ(slide->SetLayerBreak(99, 40), 0);
    ASSERT_EQ(slide->SetLayerBreak(2, 0), 1);
    EXPECT_EQ(slide->GetPictureCellCount(2), 1);
    ASSERT_EQ(slide->SetLayerBreak(2, 40), 1);
    EXPECT_EQ(slide->GetPictureCellCount(2), 2);
    EXPECT_EQ(slide->GetPictureCellCount(1), 1);
    EXPECT_EQ(slide->GetLayerBreakOffset(2), 40);
    EXPECT_EQ(slide->GetLayerBreakOffset(1), -1);
}

TEST(MusicTitle, PageAndButtonLimits) {
    CDVDManager m;
    auto* music = static_cast<CDVDTitleMusic*>(m.CreateTitle(3));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->Validate(), 0) << "no page";
    EXPECT_EQ(music->AddPage(L"C:\\a.ac3", L"", L"C:\\m.bmp"), nullptr);
    for (int i = 0; i < CDVDTitleMusic::kMaxPages; ++i)
        ASSERT_NE(music->AddPage(L"C:\\a.ac3", L"C:\\p.m2v", L"C:\\m.bmp"), nullptr) << i;
    EXPECT_EQ(music->AddPage(L"C:\\a.ac3", L"C:\\p.m2v", L"C:\\m.bmp"), nullptr);
    EXPECT_EQ(ErrorOf(m), DVD_ERR_OVER_MAX_MUSIC);
    EXPECT_EQ(music->AddPageButton(0, 3), nullptr);
    EXPECT_EQ(music->AddPageButton(99, 0), nullptr);
    EXPECT_EQ(music->GetPage(0)->GetButtonCount(), 0);
    EXPECT_EQ(music->Validate(), 1);
    EXPECT_EQ(music->PageHasSplit(4), 0);
    ASSERT_EQ(music->SetPageSplitFrame(4, 120), 1);
    EXPECT_EQ(music->PageHasSplit(4), 1);
    EXPECT_EQ(music->SetPageSplitFrame(99, 120), 0);
}

// Commands of a page's Next, Previous and Back buttons by where the page stands; the only
// page of a title has no next program chain, so its Next ends the title as a last page's does.
TEST(MusicTitle, PageButtonCommands) {
    constexpr DWORD kLink = 0x20010000u;
    struct Case {
        int pages, page, position, type;
        DWORD high, low;
    } cases[] = {
        {3, 0, CDVDMusic::kFirstPage, 0, kLink, 0x0A},  {3, 1, CDVDMusic::kMiddlePage, 0, kLink, 0x0A},
        {3, 2, CDVDMusic::kLastPage, 0, kLink, 0x0D},   {1, 0, CDVDMusic::kFirstPage, 0, kLink, 0x0D},
        {3, 0, CDVDMusic::kFirstPage, 1, kLink, 0x09},  {3, 1, CDVDMusic::kMiddlePage, 1, kLink, 0x0B},
        {3, 2, CDVDMusic::kLastPage, 1, kLink, 0x0B},   {1, 0, CDVDMusic::kFirstPage, 1, kLink, 0x09},
        {3, 1, CDVDMusic::kMiddlePage, 2, 0x30080000u, 0x01830000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, page " << c.page << ", type " << c.type);
        CDVDManager m;
        auto* music = static_cast<CDVDTitleMusic*>(m.CreateTitle(3));
        for (int k = 0; k < c.pages; ++k) music->AddPage(L"C:\\a.ac3", L"C:\\p.m2v", L"C:\\m.bmp");
        CDVDButtonMusic* button = music->AddPageButton(c.page, c.type);
        ASSERT_NE(button, nullptr);
        button->SetRect(100, 100, 200, 150);
        ASSERT_EQ(music->Validate(), 1);
        vtsauthor::HighlightRecord record;
        music->GetPage(c.page)->FillHighlight(record, c.position);
        EXPECT_EQ(record.buttonCount, 1);
        EXPECT_EQ(record.buttons[0].commandHigh, c.high);
        EXPECT_EQ(record.buttons[0].commandLow, c.low);
        EXPECT_EQ(record.buttons[0].left, 0) << "a page leaves an open direction 0";
    }
}

}  // namespace
