#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempFolder.h"

namespace {

std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The example machine's drive list, with the capabilities of the database the build made (found
// next to the program, as an installed program finds its own) and no per-user copy.
TEST(TvxDrives, ListShowsTheExampleMachineWithItsShippedRecords) {
    tvx::test::TempFolder home("tvx-drives-home");
    const std::string src = TVX_SOURCE_DIR;
    int status = -1;
    const std::string out =
        run("env -u TVX_RESOURCE_DIR XDG_DATA_HOME='" + home.path() + "' TVX_SIMULATED_DRIVES='" + src +
                "/platform/simdrive/examples/machine.json' '" TVX_DRIVES_TOOL "' list",
            &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, readText(src + "/tests/tools/drives/list-machine.expected"));
}
