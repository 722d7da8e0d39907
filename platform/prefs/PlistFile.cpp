#include "platform/prefs/PlistFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tvx::prefs {

const char* plistReadText(PlistRead result) {
    switch (result) {
        case PlistRead::Ok:
            return "ok";
        case PlistRead::Missing:
            return "no such file";
        case PlistRead::TooLarge:
            return "file too large";
        case PlistRead::TooDeep:
            return "nested too deeply";
        case PlistRead::NotXml:
            return "not an XML property list";
        case PlistRead::NotPlist:
            return "not a property list";
        case PlistRead::IoError:
            return "read error";
        case PlistRead::Truncated:
            return "cut short";
    }
    return "?";
}

namespace {

// Skips from `i` (just past "<") to past the end of a construct that opens no element.
bool skipSpecial(std::string_view s, std::size_t& i) {
    auto skipTo = [&](std::string_view end) {
        const std::size_t at = s.find(end, i);
        if (at == std::string_view::npos) return false;
        i = at + end.size();
        return true;
    };
    if (s.substr(i, 3) == "!--") return skipTo("-->");
    if (s.substr(i, 8) == "![CDATA[") return skipTo("]]>");
    if (i < s.size() && (s[i] == '?' || s[i] == '!')) return skipTo(">");
    return false;
}

std::string_view trimmedStart(std::string_view s) {
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n')) s.remove_prefix(1);
    return s;
}

// True when the text holds a NUL, raw or as a character reference: libplist hands such strings
// and keys out only through calls that assert they hold none.
bool holdsNul(std::string_view s) {
    if (s.find('\0') != std::string_view::npos) return true;
    for (std::size_t i = 0; (i = s.find("&#", i)) != std::string_view::npos;) {
        i += 2;
        const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
        if (hex) ++i;
        std::size_t j = i;
        bool nonZero = false;
        while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j]))
                                    : std::isdigit(static_cast<unsigned char>(s[j])))) {
            nonZero |= s[j] != '0';
            ++j;
        }
        if (j > i && !nonZero) return true;
    }
    return false;
}

}  // namespace

std::string stringOf(plist_t node) {
    uint64_t length = 0;
    const char* p = plist_get_string_ptr(node, &length);
    return p ? std::string(p, static_cast<std::size_t>(length)) : std::string();
}

Nesting nestingOf(std::string_view s, int maxDepth) {
    int depth = 0;
    std::size_t i = 0;
    while ((i = s.find('<', i)) != std::string_view::npos) {
        ++i;
        if (i < s.size() && (s[i] == '!' || s[i] == '?')) {
            if (!skipSpecial(s, i)) return Nesting::CutInTag;
            continue;
        }
        const std::size_t end = s.find('>', i);
        if (end == std::string_view::npos) return Nesting::CutInTag;
        if (s[i] == '/') {
            if (depth > 0) --depth;
        } else {
            if (depth + 1 > maxDepth) return Nesting::TooDeep;
            if (s[end - 1] != '/') ++depth;
        }
        i = end + 1;
    }
    return depth == 0 ? Nesting::Closed : Nesting::LeftOpen;
}

PlistRead parseXmlPlistText(const std::string& text, plist_t* out, const PlistLimits& limits) {
    return parseXmlPlistText(text.c_str(), text.size(), out, limits);
}

PlistRead parseXmlPlistText(const char* text, std::size_t size, plist_t* out, const PlistLimits& limits) {
    *out = nullptr;
    const std::string_view bytes(text, size);
    if (bytes.size() > limits.maxBytes) return PlistRead::TooLarge;
    const std::string_view head = trimmedStart(bytes);
    if (head.empty() || head[0] != '<') return PlistRead::NotXml;
    const Nesting nesting = nestingOf(bytes, limits.maxDepth);
    if (nesting == Nesting::TooDeep) return PlistRead::TooDeep;
    if (nesting == Nesting::CutInTag) return PlistRead::Truncated;
    if (holdsNul(bytes)) return PlistRead::NotPlist;
    // The parser wants a terminated buffer it can read to the end of.
    plist_from_xml(text, static_cast<uint32_t>(size), out);
    if (*out) return PlistRead::Ok;
    // Elements left open where the parser gave up: the text stops before its end.
    return nesting == Nesting::LeftOpen ? PlistRead::Truncated : PlistRead::NotPlist;
}

PlistRead parseXmlPlist(std::string_view bytes, plist_t* out, const PlistLimits& limits) {
    *out = nullptr;
    if (bytes.size() > limits.maxBytes) return PlistRead::TooLarge;  // before the copy
    return parseXmlPlistText(std::string(bytes), out, limits);
}

PlistRead readXmlPlistFile(const std::string& path, plist_t* out, const PlistLimits& limits) {
    *out = nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? PlistRead::Missing : PlistRead::IoError;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return PlistRead::IoError;
    }
    if (static_cast<std::size_t>(st.st_size) > limits.maxBytes) {
        ::close(fd);
        return PlistRead::TooLarge;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return PlistRead::IoError;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > limits.maxBytes) {  // grew while we read
            ::close(fd);
            return PlistRead::TooLarge;
        }
    }
    ::close(fd);
    return parseXmlPlistText(bytes, out, limits);
}

namespace {

std::string cleanText(std::string_view s) {
    std::string r;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        r.push_back(ch);
    }
    return r;
}

}  // namespace

plist_t cleanedCopy(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            return plist_new_string(cleanText(stringOf(node)).c_str());
        case PLIST_ARRAY: {
            plist_t r = plist_new_array();
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                plist_array_append_item(r, cleanedCopy(plist_array_get_item(node, i)));
            return r;
        }
        case PLIST_DICT: {
            plist_t r = plist_new_dict();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                if (!value) break;
                plist_dict_set_item(r, cleanText(key).c_str(), cleanedCopy(value));
                free(key);
            }
            free(it);
            return r;
        }
        default:
            return plist_copy(node);
    }
}

std::string xmlBytes(plist_t node) {
    plist_t clean = cleanedCopy(node);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(clean, &xml, &length);
    std::string r(xml ? xml : "", xml ? length : 0);
    plist_to_xml_free(xml);
    plist_free(clean);
    return r;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = folder + "/." + name + ".XXXXXX";
    std::vector<char> buf(tmp.begin(), tmp.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return false;
    tmp = buf.data();
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool writeXmlPlistAtomically(const std::string& path, plist_t node) {
    const std::string bytes = xmlBytes(node);
    return !bytes.empty() && writeFileAtomically(path, bytes);
}

}  // namespace tvx::prefs
