/*
 * Reads XML property lists within size and depth limits and writes them back through a temporary
 * file. Each reading path ends in parseXmlPlistText, which checks the raw text before libplist
 * sees it. PlistDataDiverter takes the text in pieces: it keeps the text, sends the data value of
 * one key in the top dictionary to a sink as it arrives, and has finish parse the rest with that
 * value left empty. Input it cannot follow exactly makes it give up with NotPlist. Writing passes
 * a cleaned copy to xmlBytes and then to writeFileAtomically.
 */
#include "platform/prefs/PlistFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // Moves i only when the terminator is found; false means that the text stops inside the
    // construct.
    auto skipTo = [&](std::string_view end) {
        const std::size_t at = s.find(end, i);
        if (at == std::string_view::npos) return false;
        i = at + end.size();
        return true;
    };
    // Comments and CDATA sections may hold angle brackets of their own, so they run to their full
    // terminator; other constructs end at the first closing bracket.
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
        // Both forms are followed: a reference with the digits 0 or x00 counts as NUL, while 10
        // and x0A do not, since one digit differs from 0. A reference without digits is passed
        // over.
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

// Counts tags without matching their names, as a cheap bound on depth before the real parse. With
// maxDepth 2, a third element inside two open ones gives TooDeep, even an empty one. A stray end
// tag at depth 0 is ignored.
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

// On Ok the caller owns *out and releases it with plist_free; otherwise it is null. text must be
// NUL-terminated at text[size], which the std::string overload guarantees. The checks run from
// cheapest to dearest, and the depth check comes before libplist builds any nodes.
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
    // A view need not be terminated, so the bytes are copied into a string first.
    return parseXmlPlistText(std::string(bytes), out, limits);
}

// ---- The data diverter ----

namespace {

// Not a multiple of 3: after 21845 groups, 65535 bytes are used and one is free, so the next group
// goes through put(), which flushes between its bytes.
constexpr std::size_t kDivertedPiece = 65536;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Lookup table built at compile time; -1 marks characters outside the alphabet, which lets decode
// test four values with a single sign check.
struct Base64Values {
    signed char of[256];
    constexpr Base64Values() : of() {
        for (int c = 0; c < 256; ++c)
            of[c] = c >= 'A' && c <= 'Z'   ? static_cast<signed char>(c - 'A')
                    : c >= 'a' && c <= 'z' ? static_cast<signed char>(c - 'a' + 26)
                    : c >= '0' && c <= '9' ? static_cast<signed char>(c - '0' + 52)
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
    }
};
constexpr Base64Values kBase64;

// The value of a base64 character, -1 for any other.
int base64Value(char c) {
    return kBase64.of[static_cast<unsigned char>(c)];
}

}  // namespace

PlistDataDiverter::PlistDataDiverter(std::string key, Sink sink, const PlistLimits& limits)
    : key_(std::move(key)), sink_(std::move(sink)), limits_(limits), out_(kDivertedPiece) {}

// Takes the next piece, cut anywhere, even inside a tag or a base64 group. False means the
// diverter has given up and refuses further pieces. The sink may have received bytes by then, so
// they count only once finish answers Ok.
bool PlistDataDiverter::feed(const char* bytes, std::size_t length) {
    if (uncertain_) return false;
    // Counts diverted characters as well as kept ones, so the limit holds for the whole input.
    fed_ += length;
    if (fed_ > limits_.maxBytes) {
        fail();  // the ordinary read says how it is too large
        return false;
    }
    if (mode_ == Mode::Data) {
        // The first angle bracket ends the value. If it starts a comment or another element
        // instead of the end tag, scanText gives up in DataEnd mode.
        const char* end = static_cast<const char*>(std::memchr(bytes, '<', length));
        const std::size_t value = end ? std::size_t(end - bytes) : length;
        decode(bytes, value);
        if (!end || uncertain_) return !uncertain_;
        // The value ends here: only a complete group may come before its end tag.
        if (inQuad_ != 0) {
            fail();
            return false;
        }
        flush();
        mode_ = Mode::DataEnd;
        bytes += value;
        length -= value;
    }
    text_.append(bytes, length);
    scanText();
    return !uncertain_;
}

void PlistDataDiverter::decode(const char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length && !uncertain_; ++i) {
        // Whole groups of four characters, the bulk of a value, at once.
        while (inQuad_ == 0 && padding_ == 0 && length - i >= 4 && out_.size() - outUsed_ >= 3) {
            const int a = base64Value(bytes[i]), b = base64Value(bytes[i + 1]), c = base64Value(bytes[i + 2]),
                      d = base64Value(bytes[i + 3]);
            // A -1 in any of the four makes the combined value negative. White space, padding and
            // bad characters are left to the slow path below.
            if ((a | b | c | d) < 0) break;
            // The casts keep the low 8 bits: values 19, 22, 5, 46 give 77, then 353 cut to 97,
            // then 366 cut to 110.
            out_[outUsed_++] = std::uint8_t(a << 2 | b >> 4);
            out_[outUsed_++] = std::uint8_t(b << 4 | c >> 2);
            out_[outUsed_++] = std::uint8_t(c << 6 | d);
            i += 4;
        }
        // put() stores before it checks for a full buffer, so a buffer filled exactly by the fast
        // loop must be emptied here.
        if (outUsed_ == out_.size()) flush();
        // The fast loop may have used up the piece; reading bytes[i] would then go past its end.
        if (i == length) break;
        const char c = bytes[i];
        if (isSpace(c)) continue;
        if (padding_ != 0 && inQuad_ == 0) return fail();  // nothing after a padded group
        if (c == '=') {
            if (inQuad_ < 2) return fail();  // "xx==" and "xxx=" only
            ++padding_;
            // The zero only fills the group. With one padding character the group yields two
            // bytes, with two it yields one.
            quad_[inQuad_++] = 0;
        } else {
            const int v = base64Value(c);
            if (v < 0 || padding_ != 0) return fail();
            quad_[inQuad_++] = std::uint8_t(v);
        }
        if (inQuad_ < 4) continue;
        inQuad_ = 0;
        put(std::uint8_t(quad_[0] << 2 | quad_[1] >> 4));
        if (padding_ < 2) put(std::uint8_t(quad_[1] << 4 | quad_[2] >> 2));
        if (padding_ < 1) put(std::uint8_t(quad_[2] << 6 | quad_[3]));
    }
}

void PlistDataDiverter::put(std::uint8_t value) {
    out_[outUsed_++] = value;
    if (outUsed_ == out_.size()) flush();
}

void PlistDataDiverter::flush() {
    if (outUsed_ != 0) sink_(out_.data(), outUsed_);
    outUsed_ = 0;
}

// Walks the kept text tag by tag from scan_ and stops when a construct is incomplete or the value
// starts. depth_ counts open elements: 1 for the outer element, 2 for its dictionary, 3 for keys
// and values.
void PlistDataDiverter::scanText() {
    while (!uncertain_ && mode_ != Mode::Data) {
        // Taken anew each round and not used after text_ changes, which may move the characters.
        const std::string_view s = text_;
        const std::size_t open = s.find('<', scan_);
        if (open == std::string_view::npos) {
            scan_ = s.size();
            return;
        }
        const std::string_view rest = s.substr(open);
        if (mode_ == Mode::DataEnd) {
            // The value's end tag follows it at once.
            if (rest.size() < 7) return;
            if (!rest.starts_with("</data>")) return fail();
            scan_ = open + 7;
            mode_ = Mode::Text;
            --depth_;
            continue;
        }
        // Everything up to the construct's end must be here; else the next piece brings it (the
        // search then goes on where it stopped: a long construct is searched once).
        const std::size_t from = std::max(open, endFrom_);
        std::size_t end = s.find('>', from);
        if (end == std::string_view::npos) {
            scan_ = open;
            endFrom_ = s.size();
            return;
        }
        if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) {
            const std::string_view close = rest[2] == '-' ? "-->" : "]]>";
            // Steps back by the terminator's length less one, because it may straddle two pieces:
            // with from at 1000 and a three-character terminator, the search starts at 998. It
            // never starts before open + 4, so the opening dashes of a comment do not count
            // towards its end.
            end = s.find(close, std::max(open + 4, from - std::min(from, close.size() - 1)));
            if (end == std::string_view::npos) {
                scan_ = open;
                endFrom_ = s.size();
                return;
            }
            scan_ = end + close.size();
            endFrom_ = 0;
            continue;
        }
        scan_ = end + 1;
        endFrom_ = 0;
        const std::string_view tag = s.substr(open, end + 1 - open);
        if (tag[1] == '!' || tag[1] == '?') continue;
        if (tag[1] == '/') {
            if (depth_ == 3 && topIsDict_ && keyStart_ != std::string::npos) {
                if (tag != "</key>") return fail();
                const std::string_view key = s.substr(keyStart_, open - keyStart_);
                // A key the parser could read as ours although it is written otherwise.
                if (key.find_first_of("&<") != std::string_view::npos) return fail();
                lastKeyIsOurs_ = key == key_;
                // With the key met twice, which value counts is the parser's choice, and one has
                // already gone to the sink. If nothing was diverted, both stay in the text and the
                // parser decides.
                if (lastKeyIsOurs_ && ++keysOfOurs_ > 1 && diverted_) return fail();
                keyStart_ = std::string::npos;
                keyEnd_ = scan_;
            }
            if (depth_ > 0) --depth_;
            if (depth_ < 2) topIsDict_ = false;
            continue;
        }
        const bool empty = tag[tag.size() - 2] == '/';
        const std::size_t nameEnd = tag.find_first_of(" \t\r\n/>", 1);
        const std::string_view name = tag.substr(1, nameEnd - 1);
        const int depth = depth_ + 1;  // of this element
        if (!empty) depth_ = depth;
        if (depth <= 2) {
            // One top-level element and one dictionary in it, as a layout's text has.
            if (++opened_[depth - 1] > 1) {
                if (diverted_) return fail();
                topIsDict_ = false;
                continue;
            }
            if (depth == 1) plistOpen_ = name == "plist";
            topIsDict_ = depth == 2 && !empty && plistOpen_ && name == "dict";
            continue;
        }
        if (depth != 3 || !topIsDict_) continue;
        if (name == "key") {
            if (tag != "<key>") return fail();
            keyStart_ = scan_;
            continue;
        }
        // The value of the last key, right after it: diverted when the key is ours, met once.
        const bool follows =
            keyEnd_ != std::string::npos &&
            s.substr(keyEnd_, open - keyEnd_).find_first_not_of(" \t\r\n") == std::string_view::npos;
        const bool ours = follows && lastKeyIsOurs_ && keysOfOurs_ == 1;
        // Cleared at the first element after the key, so a later one is not taken for its value.
        lastKeyIsOurs_ = false;
        // A value of another type, or a data tag written differently, stays in the text for the
        // parser.
        if (!ours || tag != "<data>") continue;
        diverted_ = true;
        mode_ = Mode::Data;
        // Copied out before text_ is cut back to the end of the opening tag. The copy then goes
        // through feed as if it had just arrived.
        const std::string value = text_.substr(scan_);
        text_.resize(scan_);
        fed_ -= value.size();  // counted once, when it came
        feed(value.data(), value.size());
        // feed has already scanned whatever followed the value, and s may point to freed memory by
        // now.
        return;
    }
}

// Call once, after the last piece: it releases both buffers. With a value diverted the answer is
// either Ok, with the key absent from *out, or NotPlist.
PlistRead PlistDataDiverter::finish(plist_t* out) {
    *out = nullptr;
    if (!uncertain_ && mode_ != Mode::Text) fail();  // the text ends inside the value
    if (uncertain_) return PlistRead::NotPlist;
    // Swapping with an empty vector frees the 64 KiB before the parse needs memory; clear() would
    // keep it.
    std::vector<std::uint8_t>().swap(out_);
    const PlistRead r = parseXmlPlistText(text_, out, limits_);
    std::string().swap(text_);
    if (!diverted_) return r;
    // The value stands in the parse as empty data under its key: the reading was the parser's.
    plist_t placeholder = r == PlistRead::Ok && plist_get_node_type(*out) == PLIST_DICT
                              ? plist_dict_get_item(*out, key_.c_str())
                              : nullptr;
    // Starts at 1 so that a failed parse, a missing key and a value of another type all fail the
    // same test as data that is not empty.
    std::uint64_t length = 1;
    if (placeholder && plist_get_node_type(placeholder) == PLIST_DATA)
        plist_get_data_ptr(placeholder, &length);
    if (length != 0) {
        if (*out) plist_free(*out);
        *out = nullptr;
        fail();
        return PlistRead::NotPlist;
    }
    plist_dict_remove_item(*out, key_.c_str());
    return r;
}

PlistRead readXmlPlistFile(const std::string& path, plist_t* out, const PlistLimits& limits) {
    *out = nullptr;
    // A symbolic link as the last path component is refused and reported as IoError. O_NONBLOCK
    // keeps the open from hanging on a FIFO before fstat can reject it.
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
        // Checked after each read, so at most one buffer beyond the limit is ever held.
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
        // XML 1.0 cannot carry these control characters, not even as references. Bytes from 0x80
        // up pass, so UTF-8 stays whole.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        r.push_back(ch);
    }
    return r;
}

}  // namespace

// Builds a new tree that the caller must free. Arrays and dictionaries take ownership of the
// children added to them, so only the root is released.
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
                // Two keys that differ only in dropped characters become one, and the later value
                // replaces the earlier.
                plist_dict_set_item(r, cleanText(key).c_str(), cleanedCopy(value));
                // The iteration hands out an allocated copy of the key, while the value still
                // belongs to node and must not be freed.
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

// Replaces path as a whole or leaves the old file as it was; the new file is readable and writable
// by its owner only.
bool writeFileAtomically(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // In the target's own folder, since rename works only within one file system: a/b.plist is
    // written first as a/.b.plist plus a random suffix.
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
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Makes the rename itself durable. The new file is already in place, so a failure here does
    // not change the answer.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool writeXmlPlistAtomically(const std::string& path, plist_t node) {
    const std::string bytes = xmlBytes(node);
    // Empty text means that serialising failed; the existing file is then left alone.
    return !bytes.empty() && writeFileAtomically(path, bytes);
}

}  // namespace tvx::prefs
