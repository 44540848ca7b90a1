// A menu page's background music on a file made by ffmpeg: probed when set on every page (its
// length), its disc estimate, and its preview graph opened, played, halted, stopped and
// released.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/model/tests/recording_owner.h"
#include "app/model/titles.h"
#include "platform/com/com.h"

namespace fs = std::filesystem;

namespace {

TEST(MenuMusic, PagesProbeTheirMusicAndPreviewIt) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "ffmpeg missing";
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    CoInitialize(nullptr);
    const fs::path dir = fs::temp_directory_path() / ("model_menu_music_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path wav = dir / "tone.wav";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=f=440:r=48000:d=3 -ac 2 -c:a pcm_s16le '" +
                           wav.string() + "'").c_str()),
              0);
    CDVDItemManager* manager = modeltest::FreshManager(nullptr);
    CDVDCommonMenu* root = manager->GetTitleRoot();
    for (int i = 0; i < 7; ++i) ASSERT_NE(root->AddSubMenu(), nullptr);
    CDVDMenu* second = root->GetNextPage();
    ASSERT_NE(second, nullptr);
    const CString path(wav.wstring().c_str());
    second->SetBGMAllPages(path);
    second->SetBGMEnabledAllPages(TRUE);
    for (CDVDMenu* p : {static_cast<CDVDMenu*>(root), second}) {
        EXPECT_TRUE(p->HasBGM());
        EXPECT_TRUE(p->m_bgm.Probed);
        EXPECT_NEAR(static_cast<double>(p->m_musicDuration) / 1e7, 3.0, 0.05);
    }
    // A still page with music: the probed file's estimate, its packs for 3 s, and 4096.
    const LONGLONG music = root->m_bgm.EstimateDiscSize();
    EXPECT_GT(music, 0);
    const LONGLONG page = static_cast<LONGLONG>(static_cast<double>(music) + 204800 + (3 / 0.4 + 1) * 2048) + 4096;
    LONGLONG buttons = 0;
    for (int i = 0; i < root->GetButtonCount(); ++i) buttons += root->GetButton(i)->GetEstimatedSize();
    EXPECT_EQ(root->GetEstimatedSize() - buttons - second->GetEstimatedSize(), page);

    ASSERT_EQ(root->OpenBGM(), 1);
    EXPECT_NE(root->m_bgm.GetGraph(), nullptr);
    root->PlayBGM();
    root->HaltBGM();
    root->StopBGM();
    EXPECT_EQ(root->m_bgm.GetPosition(), 0) << "a stop rewinds";
    root->CloseBGM();
    EXPECT_EQ(root->m_bgm.GetGraph(), nullptr);
    // A page whose music is switched off does not play.
    root->SetBGMEnabledAllPages(FALSE);
    EXPECT_FALSE(root->HasBGM());

    CDVDItemManager::DestroyInstance();
    if (!std::getenv("KEEP")) fs::remove_all(dir);
}

}  // namespace
