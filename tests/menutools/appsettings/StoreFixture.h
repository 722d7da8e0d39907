// A private world for the settings store: its own XDG_CONFIG_HOME and toolbox root, bundles made
// on demand, one host bundle per process (the store computes the host's ID once per process).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/PropertyList.h"
#include "tests/platform/files/FixtureDir.h"
#include "tests/support/TempFolder.h"

namespace appsettings::test {

// The host bundle of this test process, made once.
inline tb::BundleRef hostBundle() {
    static tvx::test::TempFolder* folder = new tvx::test::TempFolder("tvx-host");
    static tb::BundleRef host = [] {
        folder->write(
            "Host.prefPane/Contents/Info.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
            "<key>CFBundleIdentifier</key><string>com.quillet.keystave.pane</string></dict></plist>");
        auto b = tb::Bundle::open(folder->file("Host.prefPane"));
        tb::Bundle::setMain(b);
        return b;
    }();
    return host;
}

class StoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        hostBundle();
        ::setenv("XDG_CONFIG_HOME", dir_.file("cfg").c_str(), 1);
        ::setenv("TB_ROOT", dir_.file("tb").c_str(), 1);
    }

    // An application bundle in the user's Applications folder.
    tb::BundleRef makeApp(const std::string& name, const std::string& type, const std::string& signature,
                          const std::string& identifier) {
        std::string info = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
        auto add = [&](const char* k, const std::string& v) {
            if (!v.empty()) info += std::string("<key>") + k + "</key><string>" + v + "</string>";
        };
        add("CFBundlePackageType", type);
        add("CFBundleSignature", signature);
        add("CFBundleIdentifier", identifier);
        add("CFBundleExecutable", "run");
        info += "</dict></plist>";
        const std::string folder = "tb/user/Applications/" + name;
        dir_.write(folder + "/Contents/Info.plist", info);
        dir_.write(folder + "/Contents/Linux/run", "#!/bin/sh\n");
        return tb::Bundle::open(dir_.file(folder));
    }

    // A plain file whose AppleDouble companion gives it a type and creator.
    std::string makeTypedFile(const std::string& name, const char (&type)[5], const char (&creator)[5]) {
        const std::string p = dir_.write("files/" + name, "x");
        tvx::testing::AppleDoubleSpec spec;
        spec.type = tvx::testing::fourCC(type);
        spec.creator = tvx::testing::fourCC(creator);
        dir_.write("files/._" + name, tvx::testing::makeAppleDouble(spec));
        return p;
    }

    std::string domainFile(const std::string& domain) const {
        return dir_.file("cfg/torvanex/" + domain + ".plist");
    }

    void writeDomain(const std::string& domain, const std::string& xml) {
        dir_.write("cfg/torvanex/" + domain + ".plist", xml);
    }

    tb::Plist readBack(const std::string& domain) const {
        auto v = tb::readPlistFile(domainFile(domain));
        return v ? *v : tb::Plist();
    }

    // Runs a python3 program with the domain file as sys.argv[1]; answers its standard output.
    std::string python(const std::string& domain, const std::string& program) const {
        const std::string script = dir_.write("script.py", program);
        const std::string cmd = "python3 '" + script + "' '" + domainFile(domain) + "'";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }

    tvx::test::TempFolder dir_{"tvx-appsettings"};
};

}  // namespace appsettings::test
