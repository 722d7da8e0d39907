#include "platform/simdrive/ExportFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace tvx::simdrive {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordFirstLine = "Torvane X disc export";
// An export writes a few hundred files at most: a larger record is none of ours.
constexpr std::uintmax_t kMaxRecordBytes = 64 * 1024;
// The folder a fill writes into, inside the destination: made by mkdtemp, so it never is one of the
// person's.
constexpr const char* kPartialTemplate = "/.tvx-export-XXXXXX";

bool laterThan(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The names the folder's record lists; false when it has no record of ours.
bool readRecord(const std::string& dir, std::set<std::string>* names) {
    std::error_code ec;
    const fs::path record = fs::path(dir) / kExportRecordName;
    if (!fs::is_regular_file(fs::symlink_status(record, ec)) || fs::file_size(record, ec) > kMaxRecordBytes ||
        ec)
        return false;
    std::ifstream in(record);
    std::string line;
    if (!std::getline(in, line) || line != kRecordFirstLine) return false;
    while (std::getline(in, line)) {
        if (line.empty() || line == "." || line == ".." || line == kExportRecordName ||
            line.find('/') != std::string::npos)
            return false;
        names->insert(line);
    }
    return in.eof();
}

// Why `dir` cannot take an export (empty when it can), and the earlier export's files in it.
std::string examine(const std::string& dir, std::vector<std::string>* earlier) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(dir, ec);
    if (status.type() == fs::file_type::not_found) return {};
    if (!fs::is_directory(status)) return dir + " is no folder";
    std::vector<std::string> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path().filename().string());
    if (ec) return "cannot read " + dir + ": " + ec.message();
    std::sort(entries.begin(), entries.end());
    std::set<std::string> recorded;
    const bool ours = readRecord(dir, &recorded);
    struct stat record {};
    if (ours && ::lstat((fs::path(dir) / kExportRecordName).c_str(), &record) != 0)
        return "cannot read " + dir;
    const std::string give = "; give a new or an empty folder";
    for (const std::string& name : entries) {
        if (ours && name == kExportRecordName) continue;
        struct stat st {};
        if (!ours || recorded.count(name) == 0 || ::lstat((fs::path(dir) / name).c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            return dir + " holds " + name + ", which no export wrote" + give;
        // The record is the last thing an export puts in place: a file changed or put there since
        // is no longer what the export wrote.
        if (laterThan(st.st_ctim, record.st_ctim))
            return dir + " holds " + name + ", changed since an export wrote it" + give;
        earlier->push_back(name);
    }
    return {};
}

}  // namespace

std::string exportFolderRefusal(const std::string& dir) {
    std::vector<std::string> earlier;
    return examine(dir, &earlier);
}

bool writeExportFolder(const std::string& dir, const ExportFill& fill, std::string* error) {
    std::vector<std::string> earlier;
    if (std::string why = examine(dir, &earlier); !why.empty()) return *error = std::move(why), false;
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string partial = dir + kPartialTemplate;
    if (::mkdtemp(partial.data()) == nullptr)
        return *error = "cannot make a folder in " + dir + ": " + std::strerror(errno), false;
    if (!fill(partial, error)) {
        fs::remove_all(partial, ec);
        return false;
    }
    // The earlier export's files make room for the new ones, its record first: a folder left half
    // way is not taken for a whole export.
    const fs::path to(dir);
    fs::remove(to / kExportRecordName, ec);
    for (const std::string& name : earlier) fs::remove(to / name, ec);
    std::string record = std::string(kRecordFirstLine) + "\n";
    std::vector<std::string> names;
    for (fs::directory_iterator it(partial, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!ec) fs::rename(fs::path(partial) / name, to / name, ec);
        record += name + "\n";
    }
    if (!ec) {
        std::ofstream out(fs::path(partial) / kExportRecordName, std::ios::trunc);
        out << record;
        out.close();
        if (!out) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec) fs::rename(fs::path(partial) / kExportRecordName, to / kExportRecordName, ec);
    if (ec) {
        *error = "cannot put the export in " + dir + ": " + ec.message();
        fs::remove_all(partial, ec);
        return false;
    }
    fs::remove(partial, ec);
    return true;
}

}  // namespace tvx::simdrive
