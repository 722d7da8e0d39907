#include "GUI/DataModels/ImageFileSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tvx::gui {

namespace {

constexpr int kMaxNumberedNames = 999;

struct NameParts {
    std::string folder;  // with its trailing slash, or ""
    std::string stem;
    std::string extension;  // with its dot, or ""
};

NameParts split(const std::string& path) {
    NameParts p;
    const std::size_t slash = path.rfind('/');
    p.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    p.stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    p.extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    return p;
}

bool isCueSheet(const std::string& extension) {
    return extension == ".cue";
}

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::vector<std::string> companionExtensions(const std::string& extension) {
    if (isCueSheet(extension)) return {extension, ".bin", ".cdt"};
    return {extension};
}

bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string partialImageFile(const std::string& imagePath) {
    const NameParts p = split(imagePath);
    const std::string extension = lowered(p.extension);
    if (extension == ".iso") return imagePath + ".part";
    if (extension == ".cue") return p.folder + p.stem + ".bin.part";
    return imagePath;
}

std::vector<std::string> imageFileSet(const std::string& imagePath) {
    const NameParts p = split(imagePath);
    std::vector<std::string> files;
    for (const std::string& ext : companionExtensions(p.extension)) files.push_back(p.folder + p.stem + ext);
    return files;
}

bool removeImageFileSet(const std::string& imagePath) {
    bool all = true;
    for (const std::string& f : imageFileSet(imagePath)) {
        struct stat st {};
        if (::lstat(f.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (::unlink(f.c_str()) != 0 && errno != ENOENT) all = false;
    }
    return all;
}

std::string renameImageFileSet(const std::string& imagePath,
                               const std::function<std::string(const std::string& stem, int n)>& nameFor) {
    const NameParts p = split(imagePath);
    const std::vector<std::string> extensions = companionExtensions(p.extension);
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const std::string stem = nameFor(p.stem, n);
        if (stem.empty() || stem.find('/') != std::string::npos) return {};
        bool free = true;
        for (const std::string& ext : extensions) free = free && !present(p.folder + stem + ext);
        if (!free) continue;
        bool moved = false, clash = false;
        for (const std::string& ext : extensions) {
            const std::string from = p.folder + p.stem + ext, to = p.folder + stem + ext;
            if (!present(from)) continue;
            // Never over a file that appeared since the check: another name is tried instead.
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
                moved = true;
            else if (errno == EEXIST)
                clash = true;
        }
        if (clash && !moved) continue;
        return moved ? p.folder + stem + p.extension : std::string();
    }
    return {};
}

}  // namespace tvx::gui
