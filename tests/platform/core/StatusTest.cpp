#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/core/Status.h"

namespace {

TEST(StatusList, EveryCodeIsDeclaredOnceWithItsOwnText) {
    std::set<tvx::Status> values;
    std::set<std::string> names, texts;
    for (const tvx::StatusEntry& e : tvx::statusList()) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(values.insert(e.value).second) << "number " << e.value << " declared twice";
        EXPECT_TRUE(names.insert(e.name).second);
        const std::string text = e.text;
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(texts.insert(text).second) << "two codes share the text " << text;
        EXPECT_EQ(text.back(), '.');
        EXPECT_STREQ(tvx::statusText(e.value), e.text);
        EXPECT_TRUE(tvx::isDeclaredStatus(e.value));
        EXPECT_LE(e.value, 0);
    }
    EXPECT_GE(values.size(), 40u);
}

TEST(StatusList, NamesReachTheSameConstantsEverywhere) {
    // Module-prefixed codes stay global names; the general ones are tvx:: names; both are one constant.
    static_assert(tvx::kNoErr == 0 && kNoErr == 0);
    static_assert(kDC_ErrCheckCondition == -1177 && tvx::kDC_ErrCheckCondition == -1177);
    static_assert(tvx::kAudioErrNotFound == -43);
    // Aliases share the number, and with it the text, of the code they stand for.
    static_assert(kTNC_ErrMapIncomplete == kTNC_ErrUnreadable);
    static_assert(kDC_ErrAskByCommand == tvx::kErrNotHandled && kDPM_ErrNotDirectory == -1);
    EXPECT_STREQ(tvx::statusText(kTNC_ErrMapIncomplete), tvx::statusText(kTNC_ErrUnreadable));
}

TEST(StatusList, AnUndeclaredNumberHasTheUnknownText) {
    for (tvx::Status s : {tvx::Status(-2), tvx::Status(-1100), tvx::Status(1), tvx::Status(-32768)}) {
        EXPECT_FALSE(tvx::isDeclaredStatus(s)) << s;
        EXPECT_STREQ(tvx::statusText(s), "Unknown error.");
    }
}

// A code declared beside the list would have no text and could take a number already in use.
TEST(StatusList, NoStatusConstantIsDeclaredOutsideTheList) {
    namespace fs = std::filesystem;
    const std::regex declaration(R"((?:tvx::)?\bStatus\s+(k\w+)\s*=\s*-?\s*\d)");
    std::vector<std::string> strays;
    for (const char* top : {"engine", "platform", "GUI", "menutools", "tools"}) {
        const fs::path root = fs::path(TVX_SOURCE_DIR) / top;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            for (std::sregex_iterator it(s.begin(), s.end(), declaration), end; it != end; ++it)
                strays.push_back(entry.path().string() + ": " + (*it)[1].str());
        }
    }
    EXPECT_TRUE(strays.empty()) << "declare these in platform/core/StatusList.inc:\n"
                                << [&] {
                                       std::string all;
                                       for (const auto& s : strays) all += "  " + s + "\n";
                                       return all;
                                   }();
}

}  // namespace
