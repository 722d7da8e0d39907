/*
 * Checks what was received from other processes and copies it into typed records, answering
 * nullopt when a check fails, so a caller gets a complete record or none. The text checks all rest
 * on isValidUtf8. encodeProcessRecord writes the property list that decodeProcessRecord reads, so
 * keys and value types of the two must change together.
 */
#include "platform/toolbox/bus/BusRecords.h"

#include <charconv>

namespace tb::bus {

ProcessSerialNumber serialNumberOf(const ProcessRecord& r) {
    // Only the low half of the start time is kept: 0x100000005 gives a high long of 5.
    return {std::uint32_t(r.startTime & 0xFFFFFFFFu), std::uint32_t(r.pid)};
}

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // As a signed char, a byte from 0x80 up would be negative and pass the test for plain
        // ASCII below.
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
        static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length. C0 80 decodes to 0, below the two-byte minimum
        // 0x80, and is refused; C3 A9 gives 3 * 64 + 0x29 = 0xE9 and passes.
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool isAcceptableName(std::string_view name) {
    return !name.empty() && name.size() <= kBusNameCap && name.find('\0') == std::string_view::npos &&
           isValidUtf8(name);
}

namespace {

// Unlike a name, this text may be empty, so a notification can come without an object.
bool acceptableText(std::string_view s, std::size_t cap) {
    return s.size() <= cap && s.find('\0') == std::string_view::npos && isValidUtf8(s);
}

}  // namespace

std::optional<DistributedNotification> decodeNotification(std::string_view name, std::string_view object,
                                                          std::span<const std::uint8_t> info) {
    // Sizes are checked before anything is copied.
    if (!isAcceptableName(name) || !acceptableText(object, kBusNameCap) || info.size() > kBusDataCap)
        return std::nullopt;
    return DistributedNotification{std::string(name), std::string(object), Bytes(info.begin(), info.end())};
}

std::optional<ModuleMessage> decodeModuleMessage(std::string_view name, std::span<const std::uint8_t> data) {
    if (!isAcceptableName(name) || data.size() > kBusDataCap) return std::nullopt;
    return ModuleMessage{std::string(name), Bytes(data.begin(), data.end())};
}

std::optional<ProcessRecord> decodeProcessRecord(const std::string& busName, std::int32_t pid,
                                                 const PropertyList& properties) {
    ProcessRecord r;
    r.busName = busName;
    r.pid = pid;
    bool haveName = false, haveStart = false, havePath = false;
    // When a key comes twice, both values are checked and the later one wins.
    for (const auto& [key, value] : properties) {
        // At most one of these three pointers is set, so a value of the wrong type is null in the
        // branch that needs it.
        const std::string* s = std::get_if<std::string>(&value);
        const bool* b = std::get_if<bool>(&value);
        const std::uint64_t* t = std::get_if<std::uint64_t>(&value);
        auto text = [&](std::string* out, std::size_t cap) {
            if (!s || !acceptableText(*s, cap)) return false;
            *out = *s;
            return true;
        };
        // Stays true for a key that no branch knows, which is how unknown properties pass. The
        // comma expressions yield true after the assignment, so a value of false or 0 is not taken
        // for a failure.
        bool ok = true;
        if (key == "Name")
            ok = haveName = text(&r.name, kBusNameCap) && !r.name.empty();
        else if (key == "Type")
            ok = text(&r.type, kBusNameCap);
        else if (key == "Creator")
            ok = text(&r.creator, kBusNameCap);
        else if (key == "BundleIdentifier")
            ok = text(&r.bundleIdentifier, kBusNameCap);
        else if (key == "BundlePath")
            ok = havePath = text(&r.bundlePath, kBusPathCap);
        else if (key == "BackgroundOnly")
            ok = b && ((r.backgroundOnly = *b), true);
        else if (key == "StartTime")
            ok = haveStart = t && ((r.startTime = *t), true);
        else if (key == "ActivationTime")
            ok = t && ((r.activationTime = *t), true);
        if (!ok) return std::nullopt;
    }
    // The flags tell an absent property from one holding a default value: a StartTime of 0 is
    // accepted, a missing one is not. Properties without a flag keep their defaults when absent.
    if (!haveName || !haveStart || !havePath) return std::nullopt;
    return r;
}

PropertyList encodeProcessRecord(const ProcessRecord& r) {
    // The bus name and pid are not in the list; the decoder gets them as separate arguments.
    return {{"Name", r.name},
            {"Type", r.type},
            {"Creator", r.creator},
            {"BundleIdentifier", r.bundleIdentifier},
            {"BundlePath", r.bundlePath},
            {"BackgroundOnly", r.backgroundOnly},
            {"StartTime", r.startTime},
            {"ActivationTime", r.activationTime}};
}

std::optional<std::uint64_t> startTimeFromStat(std::string_view stat) {
    // "pid (comm) state ppid ..."; comm may hold blanks and parentheses, so count from the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::size_t pos = close + 1;
    // The start time is field 22: the 20th after the command.
    for (int field = 3; field <= 22; ++field) {
        while (pos < stat.size() && stat[pos] == ' ') ++pos;
        const std::size_t end = stat.find(' ', pos);
        const std::string_view word =
            stat.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (word.empty()) return std::nullopt;
        if (field == 22) {
            std::uint64_t v = 0;
            const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
            // The whole word must be a number: "123x" stops at the x and is refused, as is a value
            // too large for 64 bits.
            if (ec != std::errc() || p != word.data() + word.size()) return std::nullopt;
            return v;
        }
        if (end == std::string_view::npos) return std::nullopt;
        pos = end;
    }
    return std::nullopt;
}

}  // namespace tb::bus
