#include "platform/toolbox/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <memory>

#include "platform/prefs/PlistFile.h"
#include "platform/prefs/PreferencesDomain.h"

namespace tb {

const Plist* Plist::find(std::string_view key) const {
    if (!isDict()) return nullptr;
    const auto& d = asDict();
    auto it = d.find(std::string(key));
    return it == d.end() ? nullptr : &it->second;
}

const std::string* Plist::findString(std::string_view key) const {
    const Plist* p = find(key);
    return p && p->isString() ? &p->asString() : nullptr;
}

const PlistDict* Plist::findDict(std::string_view key) const {
    const Plist* p = find(key);
    return p && p->isDict() ? &p->asDict() : nullptr;
}

const PlistArray* Plist::findArray(std::string_view key) const {
    const Plist* p = find(key);
    return p && p->isArray() ? &p->asArray() : nullptr;
}

const PlistData* Plist::findData(std::string_view key) const {
    const Plist* p = find(key);
    return p && p->isData() ? &p->asData() : nullptr;
}

std::optional<std::int64_t> Plist::findInteger(std::string_view key) const {
    const Plist* p = find(key);
    if (p && p->isInteger()) return p->asInteger();
    return std::nullopt;
}

std::optional<bool> Plist::findBoolean(std::string_view key) const {
    const Plist* p = find(key);
    if (p && p->isBoolean()) return p->asBoolean();
    return std::nullopt;
}

namespace {

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistHolder = std::unique_ptr<void, PlistFree>;

// Converts a libplist tree; `depth` is already bounded by the pre-scan, checked again for safety.
std::optional<Plist> fromNode(plist_t node, int depth) {
    if (!node || depth > kPlistMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Plist::boolean(b != 0);
        }
        case PLIST_UINT: {
            // libplist keeps every integer as 64 bits without a sign; the file's "-1" comes back
            // as its two's complement, which is the signed value we mean.
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return Plist::integer(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Plist::real(d);
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            std::string out = s ? s : "";
            std::free(s);
            return Plist::string(std::move(out));
        }
        case PLIST_DATA: {
            char* d = nullptr;
            std::uint64_t len = 0;
            plist_get_data_val(node, &d, &len);
            PlistData out(reinterpret_cast<std::uint8_t*>(d),
                          reinterpret_cast<std::uint8_t*>(d) + (d ? len : 0));
            std::free(d);
            return Plist::data(std::move(out));
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return Plist::date(double(sec) + double(usec) / 1e6);
        }
        case PLIST_ARRAY: {
            PlistArray a;
            const std::uint32_t n = plist_array_get_size(node);
            a.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                auto item = fromNode(plist_array_get_item(node, i), depth + 1);
                if (!item) return std::nullopt;
                a.push_back(std::move(*item));
            }
            return Plist::array(std::move(a));
        }
        case PLIST_DICT: {
            PlistDict d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(node, it, &key, &val);
                if (!val) {
                    std::free(key);
                    break;
                }
                auto item = fromNode(val, depth + 1);
                std::string k = key ? key : "";
                std::free(key);
                if (!item) {
                    std::free(it);
                    return std::nullopt;
                }
                d.insert_or_assign(std::move(k), std::move(*item));
            }
            std::free(it);
            return Plist::dict(std::move(d));
        }
        default:
            return std::nullopt;  // UIDs and keys have no place in our files
    }
}

plist_t toNode(const Plist& v) {
    switch (v.type()) {
        case Plist::Type::Boolean:
            return plist_new_bool(v.asBoolean() ? 1 : 0);
        case Plist::Type::Integer:
            return plist_new_uint(static_cast<std::uint64_t>(v.asInteger()));
        case Plist::Type::Real:
            return plist_new_real(v.asReal());
        case Plist::Type::String:
            return plist_new_string(v.asString().c_str());
        case Plist::Type::Data:
            return plist_new_data(reinterpret_cast<const char*>(v.asData().data()), v.asData().size());
        case Plist::Type::Date: {
            const double s = v.asDate();
            const double whole = std::floor(s);
            return plist_new_date(static_cast<std::int32_t>(whole),
                                  static_cast<std::int32_t>((s - whole) * 1e6));
        }
        case Plist::Type::Array: {
            plist_t a = plist_new_array();
            for (const auto& item : v.asArray()) plist_array_append_item(a, toNode(item));
            return a;
        }
        case Plist::Type::Dict: {
            plist_t d = plist_new_dict();
            for (const auto& [k, item] : v.asDict()) plist_dict_set_item(d, k.c_str(), toNode(item));
            return d;
        }
    }
    return plist_new_dict();
}

// A NUL character, raw or as a character reference ("&#0;", "&#x00;"): XML cannot hold one and
// libplist aborts on a string that holds one, so such a text is refused before it parses.
bool holdsNul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return true;
    std::size_t i = 0;
    while ((i = text.find("&#", i)) != std::string_view::npos) {
        i += 2;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        std::size_t digits = 0;
        bool nonZero = false;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) &&
               (hex || std::isdigit(static_cast<unsigned char>(text[i])))) {
            nonZero = nonZero || text[i] != '0';
            ++i;
            ++digits;
        }
        if (digits > 0 && !nonZero && i < text.size() && text[i] == ';') return true;
    }
    return false;
}

}  // namespace

std::optional<Plist> parsePlistXml(std::string_view text, PlistError* error, std::size_t cap) {
    auto fail = [&](PlistError e) -> std::optional<Plist> {
        if (error) *error = e;
        return std::nullopt;
    };
    if (text.size() > cap || text.size() > 0xFFFFFFFFu) return fail(PlistError::TooLarge);
    if (holdsNul(text)) return fail(PlistError::Unparsable);
    // The preferences layer's reader checks size, form and nesting before libplist parses.
    plist_t root = nullptr;
    const auto read = tvx::prefs::parseXmlPlist(text, &root, tvx::prefs::PlistLimits{cap, kPlistMaxDepth});
    PlistHolder hold(root);
    switch (read) {
        case tvx::prefs::PlistRead::Ok:
            break;
        case tvx::prefs::PlistRead::TooLarge:
            return fail(PlistError::TooLarge);
        case tvx::prefs::PlistRead::TooDeep:
            return fail(PlistError::TooDeep);
        case tvx::prefs::PlistRead::NotXml:
            return fail(PlistError::NotXml);
        default:
            return fail(PlistError::Unparsable);
    }
    auto value = fromNode(root, 0);
    if (!value) return fail(PlistError::Unparsable);
    if (error) *error = PlistError::None;
    return value;
}

std::optional<Plist> readPlistFile(const std::string& path, PlistError* error, std::size_t cap) {
    auto fail = [&](PlistError e) -> std::optional<Plist> {
        if (error) *error = e;
        return std::nullopt;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(errno == ENOENT || errno == ENOTDIR ? PlistError::NotFound : PlistError::IOError);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(PlistError::IOError);
    }
    if (static_cast<std::uint64_t>(st.st_size) > cap) {
        ::close(fd);
        return fail(PlistError::TooLarge);
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return fail(PlistError::IOError);
        }
        if (n == 0) break;
        text.append(buf, std::size_t(n));
        if (text.size() > cap) {  // the file grew while we read it
            ::close(fd);
            return fail(PlistError::TooLarge);
        }
    }
    ::close(fd);
    return parsePlistXml(text, error, cap);
}

std::string writePlistXml(const Plist& value) {
    PlistHolder root(toNode(value));
    return tvx::prefs::xmlBytes(root.get());  // the preferences layer's writer cleans control characters
}

bool WriteToolboxPreferences(const std::string& path, const Plist& value) {
    const std::string folder = tvx::prefs::PreferencesDomain::defaultFolder();
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) ::mkdir(folder.substr(0, slash).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    return tvx::prefs::writeFileAtomically(path, writePlistXml(value));
}

}  // namespace tb
