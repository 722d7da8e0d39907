// tvx-bdb: the supported-drive database tool.
//
//   tvx-bdb build SOURCE.json OUT.bdb   writes the database (deterministic; validated before it
//                                       replaces OUT)
//   tvx-bdb dump FILE.bdb               prints the source JSON of a valid database
//   tvx-bdb check FILE.bdb              prints the findings; exit status 1 on any error
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "tools/bdb/BdbJson.h"

namespace {

using namespace tvx::bdb;

// The usage: on standard output with status 0 when asked for, on standard error with 2 after a
// wrong command line.
int usage(bool asked = false) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: tvx-bdb build SOURCE.json OUT.bdb\n"
                 "       tvx-bdb dump FILE.bdb\n"
                 "       tvx-bdb check FILE.bdb\n"
                 "       tvx-bdb -h|--help|--version\n");
    return asked ? 0 : 2;
}

bool readText(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // One byte past the cap is enough to refuse an oversized source.
    std::vector<char> buf(kMaxSourceBytes + 1);
    in.read(buf.data(), std::streamsize(buf.size()));
    if (in.bad()) return false;
    out->assign(buf.data(), std::size_t(in.gcount()));
    return true;
}

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

void printFindings(const Validation& v) {
    for (const Finding& f : v.findings)
        std::fprintf(stderr, "%s: %s\n", f.error ? "error" : "warning", f.text.c_str());
}

int build(const std::string& sourcePath, const std::string& outPath) {
    std::string text, error;
    Source source;
    if (!readText(sourcePath, &text)) {
        std::fprintf(stderr, "tvx-bdb: cannot read %s\n", sourcePath.c_str());
        return 1;
    }
    if (!parseSource(text, &source, &error)) {
        std::fprintf(stderr, "tvx-bdb: %s: %s\n", sourcePath.c_str(), error.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes = encodeDatabase(source.version, source.records);

    // A temporary file of our own beside OUT, checked as readers will check it, then renamed.
    std::string tmp = outPath + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "tvx-bdb: cannot create a file beside %s\n", outPath.c_str());
        return 1;
    }
    const bool written = writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    const auto readBack = written && closed ? readDatabaseFile(tmp, true) : std::nullopt;
    const Validation check = readBack ? validateDatabase(*readBack) : Validation{};
    if (!readBack || *readBack != bytes || !check.valid()) {
        if (readBack) printFindings(check);
        std::fprintf(stderr, "tvx-bdb: writing %s failed\n", outPath.c_str());
        ::unlink(tmp.c_str());
        return 1;
    }
    printFindings(check);  // warnings only
    if (::rename(tmp.c_str(), outPath.c_str()) != 0) {
        std::fprintf(stderr, "tvx-bdb: cannot replace %s\n", outPath.c_str());
        ::unlink(tmp.c_str());
        return 1;
    }
    return 0;
}

// Reads and validates a database; prints the findings. Nothing when it is unreadable or invalid.
std::optional<std::vector<std::uint8_t>> readValid(const std::string& path, Validation* v) {
    auto bytes = readDatabaseFile(path, false);
    if (!bytes) {
        std::fprintf(stderr, "tvx-bdb: %s is not a readable regular file of at most 1 MiB\n", path.c_str());
        return std::nullopt;
    }
    *v = validateDatabase(*bytes);
    printFindings(*v);
    if (!v->valid()) return std::nullopt;
    return bytes;
}

int dump(const std::string& path) {
    Validation v;
    const auto bytes = readValid(path, &v);
    if (!bytes) return 1;
    std::vector<Record> records;
    forEachRecord(*bytes, [&](const std::uint8_t* rec) { records.push_back(decodeRecord(rec)); });
    std::fputs(sourceText(v.version, records).c_str(), stdout);
    return 0;
}

int check(const std::string& path) {
    Validation v;
    if (!readValid(path, &v)) return 1;
    std::printf("%s: version %u, %zu record%s\n", path.c_str(), v.version, v.recordCount,
                v.recordCount == 1 ? "" : "s");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return usage(true);
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("tvx-bdb (Torvane X) %s\n", TVX_PROJECT_VERSION);
        return 0;
    }
    if (args.size() == 3 && args[0] == "build") return build(args[1], args[2]);
    if (args.size() == 2 && args[0] == "dump") return dump(args[1]);
    if (args.size() == 2 && args[0] == "check") return check(args[1]);
    if (args.empty()) return usage();
    if (args[0] == "build" || args[0] == "dump" || args[0] == "check")
        std::fprintf(stderr, "tvx-bdb: %s takes %s\n", args[0].c_str(),
                     args[0] == "build" ? "a SOURCE.json and an OUT.bdb" : "one FILE.bdb");
    else
        std::fprintf(stderr, "tvx-bdb: unknown command %s\n", args[0].c_str());
    return usage();
}
