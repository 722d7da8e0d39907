// A private temporary folder for a test, under $TMPDIR (or /tmp), removed with everything in it
// when the object goes. Its path is canonical (no links), so it compares equal to paths that the
// file layer resolves.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvx::test {

class TempFolder {
  public:
    explicit TempFolder(const std::string& tag = "tvx") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = std::filesystem::canonical(buf.data()).string();
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        if (std::filesystem::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
        // A folder made read-only (an extracted disc keeps its modes) stops a user who is not root;
        // its owner may open it again, then everything goes.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // A moved-from folder owns nothing and removes nothing.
    TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

    const std::string& path() const { return path_; }
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }
    std::string operator/(const std::string& rel) const { return file(rel); }

    // Writes a file (making its folders); answers its path.
    std::string write(const std::string& rel, const std::string& bytes) const {
        const std::string p = file(rel);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }
    std::string write(const std::string& rel, const std::vector<std::uint8_t>& bytes) const {
        return write(rel, std::string(bytes.begin(), bytes.end()));
    }
    std::string mkdir(const std::string& rel) const {
        const std::string p = file(rel);
        std::filesystem::create_directories(p);
        return p;
    }
    std::string symlink(const std::string& target, const std::string& rel) const {
        const std::string p = file(rel);
        std::filesystem::create_symlink(target, p);
        return p;
    }

  private:
    std::string path_;
};

}  // namespace tvx::test
