// One value read from a domain of 1,000 applications through the settings store (each read parses
// the whole domain, as the store does), against python3's plistlib loading the same file.
// Printed, never asserted.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "menutools/appsettings/AppSettings.h"
#include "menutools/appsettings/PrefsDomain.h"

int main() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("tvx-bench-appsettings-" + std::to_string(::getpid()));
    fs::create_directories(root);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const char* domain = "com.quillet.keystave";

    tb::PlistDict apps;
    for (int i = 0; i < 1000; ++i) {
        tb::PlistDict app;
        app.emplace("_ApplicationName", tb::Plist::string("Application " + std::to_string(i)));
        app.emplace("_AliasRecord", tb::Plist::data(tb::PlistData(60, std::uint8_t(i))));
        for (int k = 0; k < 5; ++k) app.emplace("kc" + std::to_string(k), tb::Plist::integer(i * 10 + k));
        apps.emplace("com.example.app" + std::to_string(i), tb::Plist::dict(std::move(app)));
    }
    appsettings::updateDomainValue(
        domain, "CustomSettings", [&](std::optional<tb::Plist>& v) { v = tb::Plist::dict(std::move(apps)); });
    const std::string file = appsettings::domainFilePath(domain);

    const int rounds = 50;
    std::vector<double> ours;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        const int v = AppPrefsGetInteger(domain, ApplicationID("com.example.app500"), "kc3");
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (v != 5003) std::printf("unexpected value %d\n", v);
    }
    const std::string py =
        "python3 -c \"import plistlib, timeit; "
        "print(min(timeit.repeat(lambda: plistlib.load(open('" +
        file + "', 'rb'))['CustomSettings']['com.example.app500']['kc3'], number=1, repeat=" +
        std::to_string(rounds) + ")))\"";
    const auto sample = benchsupport::timed(py);
    const double theirs = std::atof(sample.output.c_str());
    const double mine = benchsupport::median(ours);
    std::printf("domain of 1000 applications: %zu bytes\n", std::size_t(fs::file_size(file)));
    std::printf("store read (median of %d):   %.3f ms\n", rounds, mine * 1e3);
    std::printf("python3 plistlib (best):     %.3f ms\n", theirs * 1e3);
    if (theirs > 0) std::printf("ratio store / plistlib:      %.2f\n", mine / theirs);
    fs::remove_all(root);
    return 0;
}
