// What the model tells its owner: a new project, a new estimate, the progress of saving and
// loading, the items and template choices a project file brings, a page that wants a template,
// the messages of a missing song and movie, and the owner's font for captions; and that the
// same operations run with nobody to tell. Also the tree-release callbacks that players of the
// tree hear before it is deleted, with or without an owner.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/model/tests/recording_owner.h"
#include "app/model/tests/tool_support.h"
#include "app/model/titles.h"
#include "app/resources/model_ids.h"
#include "platform/kernel/archive.h"

namespace fs = std::filesystem;

namespace {

using modeltest::OwnerEvent;
using modeltest::W;

class OwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = modeltest::FreshTestFolder("model_owner_");
        fs::create_directories(dir_ / "work");
        manager_ = modeltest::FreshManager(&owner_, modeltest::Settings(CTVStandard::NTSC, W(dir_ / "work")));
        manager_->m_strProjectFolder = W(dir_);
    }
    void TearDown() override {
        CDVDItemManager::DestroyInstance();
        if (!std::getenv("KEEP")) fs::remove_all(dir_);
    }
    // A title root with a sub-menu (holding one more) and a slide show of one picture.
    void BuildProject() {
        CDIB picture;
        picture.CreateFilled(64, 48, 0x00336699);
        ASSERT_TRUE(picture.SaveBMP24(W(dir_ / "p.bmp")));
        CDVDCommonMenu* root = manager_->GetTitleRoot();
        sub_ = root->AddSubMenu();
        ASSERT_NE(sub_, nullptr);
        inner_ = sub_->AddSubMenu();
        ASSERT_NE(inner_, nullptr);
        show_ = root->AddSlideShow();
        ASSERT_NE(show_, nullptr);
        ASSERT_EQ(show_->AddSlide(W(dir_ / "p.bmp")), 0);
    }

    fs::path dir_;
    modeltest::RecordingOwner owner_;
    CDVDItemManager* manager_ = nullptr;
    CDVDMenu* sub_ = nullptr;
    CDVDMenu* inner_ = nullptr;
    CDVDSlide* show_ = nullptr;
};

TEST_F(OwnerTest, ANewProjectAndANewEstimate) {
    manager_->NewProject();
    ASSERT_EQ(owner_.events.size(), 1u);
    EXPECT_EQ(owner_.events[0].kind, OwnerEvent::PROJECT_CREATED);
    EXPECT_EQ(owner_.events[0].item, static_cast<CDVDItem*>(manager_->GetTitleRoot()));
    EXPECT_NE(manager_->GetTitleRoot(), nullptr);
    owner_.events.clear();
    manager_->RecalcTotalSize();
    ASSERT_EQ(owner_.events.size(), 1u);
    EXPECT_EQ(owner_.events[0].kind, OwnerEvent::ESTIMATE_CHANGED);
}

TEST_F(OwnerTest, SavingAndLoadingTellProgressItemsAndTemplatesInOrder) {
    BuildProject();
    const CString file = W(dir_ / "p.dfp");
    owner_.events.clear();
    ASSERT_EQ(manager_->SaveProjectFile(file, &ModelOwnerProgress, &owner_), 1);
    // Saving: a step as each of the four pages and titles begins, with the share done before it.
    const auto stored = owner_.Of(OwnerEvent::PROGRESS);
    ASSERT_EQ(stored.size(), owner_.events.size()) << "saving tells progress only";
    ASSERT_EQ(stored.size(), 4u);
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].value, static_cast<int>(25 * i));
        EXPECT_FALSE(stored[i].text.empty());
    }
    EXPECT_NE(stored[0].text, stored[3].text) << "the slide show says what it saves";

    manager_ = modeltest::FreshManager(&owner_, manager_->GetSettings());
    owner_.events.clear();
    ASSERT_EQ(manager_->OpenProjectFile(file, &ModelOwnerProgress, &owner_), 1);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    ASSERT_EQ(root->GetButtonCount(), 2);
    auto* sub = dynamic_cast<CDVDMenu*>(root->GetButton(0));
    auto* show = dynamic_cast<CDVDSlide*>(root->GetButton(1));
    ASSERT_TRUE(sub && show);
    CDVDMenu* inner = dynamic_cast<CDVDMenu*>(sub->GetButton(0));
    ASSERT_NE(inner, nullptr);
    // Each menu page: its progress step, its template choice, then the page itself on the page
    // it stands on; the slide show after its step. Depth first, as the file holds them.
    struct Want {
        OwnerEvent::Kind kind;
        const void* page;
        const void* item;
    };
    const Want want[] = {
        {OwnerEvent::PROGRESS, nullptr, nullptr},        {OwnerEvent::TEMPLATE_READ, static_cast<CDVDMenu*>(root), nullptr},
        {OwnerEvent::ITEM_LOADED, nullptr, static_cast<CDVDItem*>(root)},
        {OwnerEvent::PROGRESS, nullptr, nullptr},        {OwnerEvent::TEMPLATE_READ, sub, nullptr},
        {OwnerEvent::ITEM_LOADED, static_cast<CDVDMenu*>(root), static_cast<CDVDItem*>(sub)},
        {OwnerEvent::PROGRESS, nullptr, nullptr},        {OwnerEvent::TEMPLATE_READ, inner, nullptr},
        {OwnerEvent::ITEM_LOADED, sub, static_cast<CDVDItem*>(inner)},
        {OwnerEvent::PROGRESS, nullptr, nullptr},
        {OwnerEvent::ITEM_LOADED, static_cast<CDVDMenu*>(root), static_cast<CDVDItem*>(show)},
    };
    ASSERT_EQ(owner_.events.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const OwnerEvent& e = owner_.events[i];
        EXPECT_EQ(e.kind, want[i].kind);
        if (e.kind == OwnerEvent::PROGRESS) continue;
        EXPECT_EQ(e.page, want[i].page);
        if (e.kind == OwnerEvent::ITEM_LOADED) {
            EXPECT_EQ(e.item, want[i].item);
        } else {
            EXPECT_EQ(e.value, 1) << "template and pattern";
        }
    }
    EXPECT_TRUE(owner_.Messages().empty());
}

TEST_F(OwnerTest, MissingMediaAreReportedThroughTheOwnerInTheProgramsBox) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    const CString missingMovie = W(dir_ / "gone.mpg"), missingSong = W(dir_ / "gone.mp2");
    ASSERT_NE(root->AddMovieTitle(missingMovie, TRUE, nullptr, nullptr), nullptr);
    CDVDMusicMenu* music = root->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    ASSERT_NE(music->AddMusicEntry(missingSong), nullptr);
    const auto messages = owner_.Of(OwnerEvent::MESSAGE);
    ASSERT_EQ(messages.size(), 2u);
    const std::wstring names[2] = {missingMovie.GetString(), missingSong.GetString()};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(messages[i].text.find(names[i]), std::wstring::npos);
        EXPECT_EQ(messages[i].value, 0);  // OK
        EXPECT_EQ(messages[i].box, MODEL_MESSAGE_PROGRAM);
    }
}

TEST_F(OwnerTest, NewSlideCaptionsTakeTheOwnersFont) {
    owner_.hasFont = true;
    owner_.font.lfHeight = -12;
    owner_.font.lfWeight = 700;
    std::wcscpy(owner_.font.lfFaceName, L"Owner Face");
    CDVDSlide* show = manager_->GetTitleRoot()->AddSlideShow();
    ASSERT_NE(show, nullptr);
    EXPECT_STREQ(show->DefaultCaptionFont.lfFaceName, L"Owner Face");
    EXPECT_EQ(show->DefaultCaptionFont.lfWeight, 700);
    EXPECT_EQ(show->DefaultCaptionFont.lfHeight, -32) << "captions keep their own height";
    owner_.hasFont = false;
    show = manager_->GetTitleRoot()->AddSlideShow();
    ASSERT_NE(show, nullptr);
    EXPECT_STREQ(show->DefaultCaptionFont.lfFaceName, L"MS UI Gothic");
}

TEST_F(OwnerTest, WithoutAnOwnerTheSameWorkIsDoneUntold) {
    BuildProject();
    const CString file = W(dir_ / "p.dfp");
    ASSERT_EQ(manager_->SaveProjectFile(file, nullptr, nullptr), 1);
    manager_ = modeltest::FreshManager(nullptr, manager_->GetSettings());
    owner_.events.clear();
    EXPECT_EQ(manager_->GetOwner(), nullptr);
    EXPECT_EQ(ShowModelMessage(L"nobody", 0), 0);
    manager_->NewProject();
    manager_->RecalcTotalSize();
    ASSERT_EQ(manager_->OpenProjectFile(file, nullptr, nullptr), 1);
    EXPECT_EQ(manager_->GetTitleRoot()->GetButtonCount(), 2);
    EXPECT_NE(manager_->GetTitleRoot()->AddMovieTitle(W(dir_ / "gone.mpg"), TRUE, nullptr, nullptr), nullptr);
    EXPECT_TRUE(owner_.events.empty());
}

// What a release callback saw: the manager's title root and its buttons, read while the tree
// still stands.
struct ReleaseSeen {
    std::vector<std::pair<CDVDItem*, int>> calls;
    static void Record(void* context) {
        CDVDItemManager* manager = CDVDItemManager::GetInstance();
        CDVDCommonMenu* root = manager ? manager->GetTitleRoot() : nullptr;
        static_cast<ReleaseSeen*>(context)->calls.emplace_back(root, root ? root->GetButtonCount() : -1);
    }
};

TEST_F(OwnerTest, PlayersHearOnceBeforeEveryWayTheTreeGoes) {
    BuildProject();
    const CString file = W(dir_ / "p.dfp");
    ASSERT_EQ(manager_->SaveProjectFile(file, nullptr, nullptr), 1);
    // No owner: the players hear of it all the same. Registered twice, heard once.
    manager_ = modeltest::FreshManager(nullptr, manager_->GetSettings());
    ReleaseSeen seen, other;
    CDVDItemManager::AddTreeReleaseCallback(&ReleaseSeen::Record, &seen);
    CDVDItemManager::AddTreeReleaseCallback(&ReleaseSeen::Record, &seen);
    CDVDItemManager::AddTreeReleaseCallback(&ReleaseSeen::Record, &other);
    struct Way {
        const char* name;
        std::function<void()> run;
        int buttonsBefore;  // the tree that goes, as the callback found it
    };
    const Way ways[] = {
        {"load", [&] { ASSERT_EQ(manager_->OpenProjectFile(file, nullptr, nullptr), 1); }, 0},
        {"new project", [&] { manager_->NewProject(); }, 2},
        {"load again", [&] { ASSERT_EQ(manager_->OpenProjectFile(file, nullptr, nullptr), 1); }, 0},
        {"manager's end", [&] { CDVDItemManager::DestroyInstance(); }, 2},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        seen.calls.clear();
        CDVDCommonMenu* before = CDVDItemManager::GetInstance()->GetTitleRoot();
        way.run();
        ASSERT_EQ(seen.calls.size(), 1u);
        EXPECT_EQ(seen.calls[0].first, before);
        EXPECT_EQ(seen.calls[0].second, way.buttonsBefore);
    }
    EXPECT_EQ(other.calls.size(), 4u);
    // Removed: heard no more, nor is the other one's registration touched.
    CDVDItemManager::RemoveTreeReleaseCallback(&ReleaseSeen::Record, &seen);
    manager_ = modeltest::FreshManager(nullptr, modeltest::Settings(CTVStandard::NTSC, W(dir_ / "work")));
    seen.calls.clear();
    manager_->NewProject();
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_EQ(other.calls.size(), 5u);
    CDVDItemManager::RemoveTreeReleaseCallback(&ReleaseSeen::Record, &other);
}

}  // namespace
