// The registered window messages: every name is registered during static initialisation,
// byte for byte, and two source files that include the header get the same numbers, so a
// message sent from one reaches a handler declared in the other.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/base/registered_messages.h"

std::vector<UINT> NumbersSeenByOtherModule();

namespace {

struct Registered {
    const wchar_t* name;
    UINT number;
};

// The numbers as this file's variables received them during static initialisation.
const std::vector<Registered>& SeenHere() {
    static const std::vector<Registered> seen = {
#define APP_LIST_ENTRY(var, name) {L"" name, var},
        APP_REGISTERED_MESSAGES(APP_LIST_ENTRY)
#undef APP_LIST_ENTRY
    };
    return seen;
}

TEST(RegisteredMessages, EveryNameHasItsNumberBeforeMain) {
    const auto& seen = SeenHere();
    ASSERT_EQ(seen.size(), 110u);
    for (const Registered& r : seen) {
        EXPECT_GE(r.number, 0xC000u) << r.name;
        EXPECT_EQ(r.number, RegisterWindowMessageW(r.name)) << r.name;
    }
    // The program's own spellings, kept as they are.
    std::map<std::wstring, UINT> byName;
    for (const Registered& r : seen) byName[r.name] = r.number;
    for (const wchar_t* name : {L"Create New FIle", L"Create New File", L"Movie End Messgae", L"Movi Fedo In",
                                L"Movie Fedo Out", L"Filer List Change Message", L"Save Project AS",
                                L"Save Project As", L"Recalculate used ratio", L"QueryCancelAutoPlay"})
        EXPECT_EQ(byName.count(name), 1u) << name;
    EXPECT_EQ(UWM_MOVIE_END, byName[L"Movie End Messgae"]);
    EXPECT_EQ(UWM_FILTER_LIST_CHANGE, byName[L"Filer List Change Message"]);
    // Names differ from each other except where only case differs: the system's message names
    // ignore case, so those twins (the unused spellings) share their number.
    EXPECT_EQ(UWM_CREATE_NEW_FILE, UWM_CREATE_NEW_FILE_UNUSED);
    EXPECT_EQ(UWM_SAVE_PROJECT_AS, UWM_SAVE_PROJECT_AS_UNUSED);
    EXPECT_NE(UWM_MOVIE_FADE_IN, UWM_MOVIE_FADE_OUT);
    EXPECT_NE(UWM_SAVE_PROJECT, UWM_SAVE_PROJECT_AS);
    std::set<UINT> numbers;
    for (const Registered& r : seen) numbers.insert(r.number);
    EXPECT_EQ(numbers.size(), 108u);
}

TEST(RegisteredMessages, TwoModulesGetOneNumberPerName) {
    const auto& seen = SeenHere();
    const std::vector<UINT> other = NumbersSeenByOtherModule();
    ASSERT_EQ(other.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(other[i], seen[i].number) << seen[i].name;
}

}  // namespace
