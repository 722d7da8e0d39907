// Property-list values and the one bounded reader and writer of XML property lists the toolbox
// uses (Info.plist files, menu interface files, preferences domains).
//
// A value keeps its type exactly: a boolean is never a number, integers are signed 64-bit, reals
// are doubles. Files are outside input: parsing goes through the preferences layer's bounded
// reader (size cap, XML only, elements nested at most kPlistMaxDepth deep before libplist sees the
// bytes), and text holding a NUL character is refused first (libplist aborts on such strings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tb {

class Plist;
using PlistArray = std::vector<Plist>;
using PlistDict = std::map<std::string, Plist>;
using PlistData = std::vector<std::uint8_t>;

// A date: seconds since 2001-01-01 00:00:00 UTC, as property lists count them.
struct PlistDate {
    double seconds = 0;
    bool operator==(const PlistDate&) const = default;
};

class Plist {
  public:
    enum class Type { Boolean, Integer, Real, String, Data, Date, Array, Dict };

    Plist() : v_(PlistDict{}) {}
    static Plist boolean(bool b) { return Plist(Value(b)); }
    static Plist integer(std::int64_t i) { return Plist(Value(i)); }
    static Plist real(double d) { return Plist(Value(d)); }
    static Plist string(std::string s) { return Plist(Value(std::move(s))); }
    static Plist data(PlistData d) { return Plist(Value(std::move(d))); }
    static Plist date(double seconds) { return Plist(Value(PlistDate{seconds})); }
    static Plist array(PlistArray a = {}) { return Plist(Value(std::move(a))); }
    static Plist dict(PlistDict d = {}) { return Plist(Value(std::move(d))); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isArray() const { return type() == Type::Array; }
    bool isDict() const { return type() == Type::Dict; }

    // Accessors of one type; the caller has checked the type (a wrong one throws bad_variant_access).
    bool asBoolean() const { return std::get<bool>(v_); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(v_); }
    double asReal() const { return std::get<double>(v_); }
    const std::string& asString() const { return std::get<std::string>(v_); }
    const PlistData& asData() const { return std::get<PlistData>(v_); }
    double asDate() const { return std::get<PlistDate>(v_).seconds; }
    const PlistArray& asArray() const { return std::get<PlistArray>(v_); }
    PlistArray& asArray() { return std::get<PlistArray>(v_); }
    const PlistDict& asDict() const { return std::get<PlistDict>(v_); }
    PlistDict& asDict() { return std::get<PlistDict>(v_); }

    // Typed look-ups in a dictionary: null when this is no dictionary, the key is missing or its
    // value has another type. Nothing is ever used by an assumed type.
    const Plist* find(std::string_view key) const;
    const std::string* findString(std::string_view key) const;
    const PlistDict* findDict(std::string_view key) const;
    const PlistArray* findArray(std::string_view key) const;
    const PlistData* findData(std::string_view key) const;
    std::optional<std::int64_t> findInteger(std::string_view key) const;
    std::optional<bool> findBoolean(std::string_view key) const;

    bool operator==(const Plist& o) const { return v_ == o.v_; }

  private:
    using Value =
        std::variant<bool, std::int64_t, double, std::string, PlistData, PlistDate, PlistArray, PlistDict>;
    explicit Plist(Value v) : v_(std::move(v)) {}
    Value v_;
};

// Files larger than this are refused unread.
inline constexpr std::size_t kPlistDefaultCap = 16 * 1024 * 1024;
inline constexpr int kPlistMaxDepth = 64;

enum class PlistError { None, TooLarge, NotXml, TooDeep, Unparsable, NotFound, IOError };

// Parses XML property-list text. On failure answers nullopt and, when `error` is given, why.
std::optional<Plist> parsePlistXml(std::string_view text, PlistError* error = nullptr,
                                   std::size_t cap = kPlistDefaultCap);

// Reads a file through the bounded reader (regular files only, never more than `cap` bytes).
std::optional<Plist> readPlistFile(const std::string& path, PlistError* error = nullptr,
                                   std::size_t cap = kPlistDefaultCap);

// XML text of a value, through the preferences layer's writer: control characters other than tab,
// line feed and carriage return are left out of strings and keys (XML 1.0 cannot carry them, and a
// file holding one would not read back).
std::string writePlistXml(const Plist& value);

// Writes a value to a file of the preferences folder atomically, making the folder (0700) first.
bool WriteToolboxPreferences(const std::string& path, const Plist& value);

}  // namespace tb
