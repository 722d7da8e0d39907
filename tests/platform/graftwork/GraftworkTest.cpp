// The loader, the trust walk, the patches and the messages of Graftwork, in this process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/graftwork/Graftwork.h"
#include "platform/graftwork/ModuleLoader.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/Runtime.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kModules = "Graftwork Modules";

void install(const std::string& domainRoot, const std::string& bundleDir, const std::string& as = {}) {
    const fs::path to =
        fs::path(domainRoot) / kModules / (as.empty() ? fs::path(bundleDir).filename().string() : as);
    fs::create_directories(to.parent_path());
    fs::copy(bundleDir, to, fs::copy_options::recursive);
}

std::string exePath(const std::string& domainRoot, const std::string& bundle, const std::string& exe) {
    return domainRoot + "/" + kModules + "/" + bundle + "/Contents/Linux/" + exe;
}

struct TrustCase {
    const char* what;
    std::function<void(const std::string& root)> spoil;
    const char* reason;  // a part of the refusal's reason
};

// Every way a module can be put where others could have changed it is refused, with a log line,
// and the host goes on.
TEST(GraftworkTrust, ModulesOthersCouldChangeAreRefused) {
    const TrustCase cases[] = {
        {"a group-writable modules folder",
         [](const std::string& r) { ::chmod((r + "/" + kModules).c_str(), 0775); },
         "writable by group or others"},
        {"an other-writable bundle",
         [](const std::string& r) { ::chmod((r + "/" + kModules + "/TestModuleA.grwmodule").c_str(), 0757); },
         "writable by group or others"},
        {"an executable replaced by a link to a file elsewhere",
         [](const std::string& r) {
             const std::string exe = exePath(r, "TestModuleA.grwmodule", "TestModuleA.so");
             fs::rename(exe, r + "/elsewhere.so");
             fs::create_symlink(r + "/elsewhere.so", exe);
         },
         "without following links"},
        {"a bundle that is a link to a folder elsewhere",
         [](const std::string& r) {
             const std::string bundle = r + "/" + kModules + "/TestModuleA.grwmodule";
             fs::rename(bundle, r + "/elsewhere.grwmodule");
             fs::create_directory_symlink(r + "/elsewhere.grwmodule", bundle);
         },
         "no folder of its own"},
        {"a group-writable executable",
         [](const std::string& r) {
             ::chmod(exePath(r, "TestModuleA.grwmodule", "TestModuleA.so").c_str(), 0775);
         },
         "writable by group or others"},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.what);
        tvx::test::TempFolder root("grw-trust");
        install(root.path(), TEST_MODULE_A);
        ::chmod(root.path().c_str(), 0755);
        c.spoil(root.path());
        std::vector<grw::ModuleRefusal> refusals;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(grw::GRWLoadModulesIn(root.path(), kModules, &refusals).empty());
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_NE(refusals[0].reason.find(c.reason), std::string::npos) << refusals[0].reason;
        EXPECT_EQ(log, std::to_string(::getpid()) + ": Graftwork: module " + refusals[0].bundlePath +
                           " refused: " + refusals[0].reason + "\n");
    }
}

TEST(GraftworkTrust, AModuleOfAnotherUserIsRefused) {
    tvx::test::TempFolder root("grw-owner");
    install(root.path(), TEST_MODULE_A);
    const std::string exe = exePath(root.path(), "TestModuleA.grwmodule", "TestModuleA.so");
    // Someone else's file: only a test that may give files away can make one.
    if (::getuid() != 0 || ::chown(exe.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a file to another user here (not root)";
    std::string reason;
    EXPECT_EQ(
        grw::GRWOpenTrustedExecutable(root.path(), {kModules, "TestModuleA.grwmodule", "Contents", "Linux"},
                                      "TestModuleA.so", &reason),
        -1);
    EXPECT_EQ(reason, "the executable belongs to another user");
}

// Both modules patch LMGetMenuFlash: the later (B, by name) runs first and reaches A, which
// reaches the toolbox's own code (3). Each entry ran once, with its own bundle; messages reach both.
TEST(GraftworkModules, PatchesChainMessagesReachEveryModuleAndEntriesRunOnce) {
    tvx::test::TempFolder root("grw-load");
    ::chmod(root.path().c_str(), 0755);
    install(root.path(), TEST_MODULE_B);
    install(root.path(), TEST_MODULE_A);
    testing::internal::CaptureStderr();
    const auto loaded = grw::GRWLoadModulesIn(root.path(), kModules);
    EXPECT_TRUE(grw::GRWLoadModulesIn(root.path(), kModules).empty());  // a second scan loads nothing again
    const tb::PlistData ping = {'A'};
    grw::GRWDeliverMessage("Ping", &ping);
    grw::GRWDeliverMessage("Refresh", nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(loaded[0].bundlePath.ends_with("/TestModuleA.grwmodule"));
    EXPECT_TRUE(loaded[1].hasMessageEntry);
    EXPECT_EQ(LMGetMenuFlash(), 312);
    const std::string pid = std::to_string(::getpid()) + ": ";
    EXPECT_EQ(log, pid + "A entry 1 from org.tvx.module.TestModuleA\n" + pid +
                       "B entry 1 from org.tvx.module.TestModuleB\n" + pid + "A message Ping [A]\n" + pid +
                       "B message Ping [A]\n" + pid + "A message Refresh [no data]\n" + pid +
                       "B message Refresh [no data]\n");
}

// A module installed in two domains (the system's and a copy in the user's) is loaded once, from
// the first domain, and the second copy is refused with the reason.
TEST(GraftworkModules, AModuleInTwoDomainsLoadsOnce) {
    tvx::test::TempFolder root("grw-twice");
    ::chmod(root.path().c_str(), 0755);
    ::setenv("TB_ROOT", root.path().c_str(), 1);
    for (const char* domain : {"system", "user"}) {
        fs::create_directories(root.file(domain));
        ::chmod(root.file(domain).c_str(), 0755);
        install(root.file(domain), TEST_MODULE_A);
    }
    std::vector<grw::ModuleRefusal> refusals;
    testing::internal::CaptureStderr();
    const auto loaded = grw::GRWLoadModules(&refusals);
    const std::string log = testing::internal::GetCapturedStderr();
    ::unsetenv("TB_ROOT");
    ASSERT_EQ(loaded.size(), 1u) << log;
    EXPECT_EQ(loaded[0].bundlePath, root.file("system/Graftwork Modules/TestModuleA.grwmodule"));
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].bundlePath, root.file("user/Graftwork Modules/TestModuleA.grwmodule"));
    EXPECT_NE(refusals[0].reason.find("already loaded"), std::string::npos) << refusals[0].reason;
    EXPECT_EQ(log.find("A entry 2"), std::string::npos) << log;
}

int plainImp(tb::objc::id, tb::objc::SEL) {
    return 1;
}
int firstPatch(tb::objc::id, tb::objc::SEL) {
    return 2;
}

TEST(GraftworkPatch, MethodImplementationsAreRedirectedAndUnknownAddressesRefused) {
    using namespace tb::objc;
    Class* a = objc_registerClass("GrwPatchA", nullptr);
    Class* b = objc_registerClass("GrwPatchB", nullptr);
    SEL sel = sel_registerName("answer");
    ASSERT_TRUE(class_addMethod(a, sel, reinterpret_cast<IMP>(&plainImp)));
    ASSERT_TRUE(class_addMethod(b, sel, reinterpret_cast<IMP>(&plainImp)));
    void* replaced =
        GRWPatchCreate(reinterpret_cast<const void*>(&plainImp), reinterpret_cast<const void*>(&firstPatch));
    EXPECT_EQ(replaced, reinterpret_cast<void*>(&plainImp));
    for (Class* c : {a, b})
        EXPECT_EQ(method_getImplementation(class_getInstanceMethod(c, sel)),
                  reinterpret_cast<IMP>(&firstPatch));
    // The old implementation is patched no more: nothing runs it now.
    EXPECT_EQ(
        GRWPatchCreate(reinterpret_cast<const void*>(&plainImp), reinterpret_cast<const void*>(&firstPatch)),
        nullptr);
    static int data = 0;
    EXPECT_EQ(GRWPatchCreate(&data, reinterpret_cast<const void*>(&firstPatch)), nullptr);
    EXPECT_EQ(GRWPatchCreate(nullptr, reinterpret_cast<const void*>(&firstPatch)), nullptr);
}

TEST(GraftworkSymbols, SymbolsAreFoundOnlyInLoadedImages) {
    std::string toolbox;
    for (const auto& image : GRWCopyLoadedImages())
        if (image.find("libtvx_toolbox.so") != std::string::npos) toolbox = image;
    ASSERT_FALSE(toolbox.empty());
    EXPECT_EQ(GRWFindSymbol(toolbox.c_str(), "GetAppleMenu"), reinterpret_cast<void*>(&GetAppleMenu));
    EXPECT_EQ(GRWFindSymbol(toolbox.c_str(), "_Z19UseAppMenuTitleIconv"),
              reinterpret_cast<void*>(static_cast<bool (*)()>(&UseAppMenuTitleIcon)));
    EXPECT_EQ(GRWFindSymbol(toolbox.c_str(), "NoSuchSymbol"), nullptr);
    EXPECT_EQ(GRWFindSymbol("/usr/lib/not-loaded.so", "GetAppleMenu"), nullptr);
}

}  // namespace
