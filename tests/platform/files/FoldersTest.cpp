#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files/Folders.h"

using namespace tvx::files;

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(Folders, UserDataFolderTakesOnlyAnAbsoluteXdgDataHome) {
    ScopedEnv home("HOME", "/home/someone");
    struct Case {
        const char* xdg;
        const char* expected;
    } cases[] = {
        {"/srv/data", "/srv/data"},
        {"relative/data", "/home/someone/.local/share"},
        {"", "/home/someone/.local/share"},
        {nullptr, "/home/someone/.local/share"},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(userDataFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(Folders, RunningProgramFolderHoldsThisTest) {
    const std::string folder = runningProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/test_platform_files"));
}
