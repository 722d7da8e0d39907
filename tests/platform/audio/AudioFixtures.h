// Audio fixtures made at test time with sox and lame, and readers of what mpg123 and sox decode.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace tvx::audiotest {

inline bool haveTool(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

#define TVX_REQUIRE_AUDIO_TOOLS()                                                         \
    do {                                                                                  \
        for (const char* t : {"sox", "soxi", "lame", "mpg123"})                           \
            if (!::tvx::audiotest::haveTool(t)) GTEST_SKIP() << t << " is not installed"; \
    } while (0)

using TempDir = ::tvx::test::TempFolder;

// Runs a shell command line of the test (fixed tools, paths in our own temporary folder).
inline void run(const std::string& cmd) {
    const int rc = std::system((cmd + " 2>/dev/null").c_str());
    ASSERT_EQ(rc, 0) << cmd;
}

inline std::vector<std::uint8_t> capture(const std::string& cmd) {
    std::vector<std::uint8_t> out;
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

inline std::string captureText(const std::string& cmd) {
    const auto b = capture(cmd);
    std::string s(b.begin(), b.end());
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

inline std::uint64_t soxiFrames(const std::string& path) {
    return std::stoull(captureText("soxi -s '" + path + "'"));
}

// A two-tone test signal (440 Hz left, 660 Hz right) of `seconds`, in the format of `args`.
inline void makeTone(const std::string& path, const std::string& args, double seconds) {
    char len[32];
    std::snprintf(len, sizeof len, "%.4f", seconds);
    run("sox -n " + args + " '" + path + "' synth " + len + " sine 440 sine 660 gain -3");
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Big-endian 16-bit samples to doubles.
inline std::vector<double> be16(const std::vector<std::uint8_t>& b) {
    std::vector<double> v(b.size() / 2);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = double(std::int16_t((b[2 * i] << 8) | b[2 * i + 1]));
    return v;
}

// Normalised correlation of two signals at lag 0 (1 for identical shapes).
inline double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0;
}

// RMS of the difference relative to the RMS of the reference.
inline double relativeRmsError(const std::vector<double>& got, const std::vector<double>& ref) {
    const std::size_t n = std::min(got.size(), ref.size());
    double d = 0, r = 0;
    for (std::size_t i = 0; i < n; ++i) {
        d += (got[i] - ref[i]) * (got[i] - ref[i]);
        r += ref[i] * ref[i];
    }
    return r > 0 ? std::sqrt(d / r) : 1;
}

}  // namespace tvx::audiotest

namespace tvx::audiotest {

// An AIFC file with little-endian ('sowt') 16-bit samples, written by hand: sox cannot make one.
inline void writeAifcSowt(const std::string& path, const std::vector<std::uint8_t>& pcmLE,
                          std::uint16_t channels) {
    auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(x >> s));
    };
    auto be16v = [](std::vector<std::uint8_t>& v, std::uint16_t x) {
        v.push_back(std::uint8_t(x >> 8));
        v.push_back(std::uint8_t(x));
    };
    const std::uint32_t frames = std::uint32_t(pcmLE.size() / (2u * channels));
    std::vector<std::uint8_t> f;
    f.insert(f.end(), {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'C'});
    f.insert(f.end(), {'F', 'V', 'E', 'R'});
    be32(f, 4);
    be32(f, 0xA2805140);
    f.insert(f.end(), {'C', 'O', 'M', 'M'});
    be32(f, 24);
    be16v(f, channels);
    be32(f, frames);
    be16v(f, 16);
    f.insert(f.end(), {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});  // 44100 as an 80-bit float
    f.insert(f.end(), {'s', 'o', 'w', 't', 0, 0});
    f.insert(f.end(), {'S', 'S', 'N', 'D'});
    be32(f, std::uint32_t(8 + pcmLE.size()));
    be32(f, 0);
    be32(f, 0);
    f.insert(f.end(), pcmLE.begin(), pcmLE.end());
    const std::uint32_t formSize = std::uint32_t(f.size() - 8);
    f[4] = std::uint8_t(formSize >> 24);
    f[5] = std::uint8_t(formSize >> 16);
    f[6] = std::uint8_t(formSize >> 8);
    f[7] = std::uint8_t(formSize);
    writeFile(path, f);
}

}  // namespace tvx::audiotest

namespace tvx::audiotest {

// Named fixture files made on first use, so that a test (and ctest, which runs every test in a
// process of its own) pays only for the files it reads.
class FixtureSet {
  public:
    using Recipe = std::function<void(FixtureSet&, const std::string& out)>;
    void add(const std::string& name, Recipe r) { recipes_[name] = std::move(r); }
    std::string path(const std::string& name) {
        const std::string p = dir_.file(name);
        auto it = recipes_.find(name);
        if (it != recipes_.end() && !made_.count(name)) {
            made_.insert(name);
            it->second(*this, p);
        }
        return p;
    }
    const std::string& folder() const { return dir_.path(); }

  private:
    TempDir dir_;
    std::map<std::string, Recipe> recipes_;
    std::set<std::string> made_;
};

}  // namespace tvx::audiotest
