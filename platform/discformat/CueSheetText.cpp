/*
 * Turns cue sheet text into a CueSheet and writes such a record back as text. Reading goes line by
 * line: each line is split into words, dispatched on its first word, and applied to the disc, or
 * to the last track in the list once there is one. A step that fails stores a refusal and returns
 * false, which stops the read at that line. The order of commands matters, since a FILE must come
 * before its TRACK and a TRACK before its INDEX, and a track is checked for completeness only when
 * something follows it or the text ends. Positions are held as sector counts, 75 to the second.
 */
#include "platform/discformat/CueSheetText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

namespace tvx::disc {

namespace {

struct TypeName {
    CueTrackType type;
    const char* name;
    std::uint32_t sectorSize;
};
// Reading, writing and sector sizes share this table, so a type added here is accepted, named and
// sized together. Names must be in upper case, because the reader compares them with the
// upper-cased word.
constexpr std::array<TypeName, 5> kTypes = {{
    {CueTrackType::Audio, "AUDIO", 2352},
    {CueTrackType::Mode1_2048, "MODE1/2048", 2048},
    {CueTrackType::Mode1_2352, "MODE1/2352", 2352},
    {CueTrackType::Mode2_2336, "MODE2/2336", 2336},
    {CueTrackType::Mode2_2352, "MODE2/2352", 2352},
}};

constexpr std::uint32_t kFramesPerSecond = 75;
constexpr std::uint32_t kFramesPerMinute = 60 * kFramesPerSecond;
// Five digits keep a position within 32 bits: 99999 minutes times 4500 frames is 449,995,500.
constexpr std::size_t kMaxMinuteDigits = 5;
constexpr std::size_t kMaxTextBytes = 160;  // longer than any CD-Text string a block can hold

std::string upper(std::string_view s) {
    std::string u(s);
    // The cast matters: std::toupper is undefined for negative values, which bytes of 0x80 and up
    // are where char is signed.
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The words of one line: blanks separate them; a double quote runs to the next one.
bool splitWords(std::string_view line, std::vector<std::string>* words) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) break;
        // A quote counts only at the start of a word. The line TITLE "A B" gives two words, TITLE
        // and A B, while a bare ab"c keeps its quote. An empty pair of quotes gives an empty word,
        // which still counts as an argument.
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            words->emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            words->emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// Takes decimal digits without sign or blanks, leading zeros allowed, so "07" gives 7. The limit
// of three digits bounds the value at 999, so the sum cannot overflow before it is compared with
// the highest allowed.
std::optional<unsigned> number(const std::string& s, unsigned highest) {
    if (s.empty() || s.size() > 3) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > highest) return std::nullopt;
    return v;
}

bool hasControlBytes(const std::string& s) {
    // Without the cast, bytes of UTF-8 text would be negative where char is signed and would count
    // as control characters. A tab between words never gets here, but one inside quotes does and
    // is refused.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A text in quotes; a quote inside cannot be written and becomes an apostrophe.
std::string quoted(std::string s) {
    std::replace(s.begin(), s.end(), '"', '\'');
    return "\"" + s + "\"";
}

// A word as it stands unless it needs quotes.
std::string word(const std::string& s) {
    // An empty string has to be quoted too, or the line would lose its argument when read back.
    const bool plain = !s.empty() && s.find_first_of(" \t\"") == std::string::npos;
    return plain ? s : quoted(s);
}

// Holds the state of one reading. The sheet is moved out at the end and the line count is not
// reset, so a new Reader is needed for each text.
class Reader {
  public:
    CueSheetResult read(std::string_view text) {
        if (text.size() > kMaxCueSheetBytes) return CueSheetRefusal{0, "the sheet is larger than 1 MiB"};
        // A UTF-8 byte order mark would otherwise stick to the first command and make it unknown.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        std::size_t pos = 0;
        // The last line needs no newline: its end is set to the text's size, so the next position
        // lies one past it and the loop stops. A text that ends in a newline yields one more empty
        // line, which command() accepts.
        while (pos <= text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view l = text.substr(pos, end - pos);
            // With CRLF line ends the carriage return would become part of the last word and be
            // refused as a control character.
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            ++line_;
            if (!command(l)) return refusal_;
            pos = end + 1;
        }
        // No further TRACK comes to check the last one, so it is checked here.
        if (!closeTrack()) return refusal_;
        if (sheet_.tracks.empty()) return CueSheetRefusal{0, "the sheet names no track"};
        return std::move(sheet_);
    }

  private:
    // Returns false so that a handler can record the reason and fail in one statement.
    bool refuse(std::string reason) {
        refusal_ = CueSheetRefusal{line_, std::move(reason)};
        return false;
    }

    // The track that commands now apply to, or null while the sheet is still in its disc part. The
    // pointer goes stale when newTrack() adds to the vector.
    CueTrack* track() { return sheet_.tracks.empty() ? nullptr : &sheet_.tracks.back(); }

    // The track just finished must have its INDEX 01.
    bool closeTrack() {
        CueTrack* t = track();
        if (t == nullptr) return true;
        const bool hasOne = std::any_of(t->indexes.begin(), t->indexes.end(),
                                        [](const CueIndex& i) { return i.number == 1; });
        if (!hasOne) {
            // The refusal names the line of the TRACK command, not the current line, which may lie
            // much further down.
            refusal_ = CueSheetRefusal{t->line, "track " + std::to_string(t->number) + " has no INDEX 01"};
            return false;
        }
        return true;
    }

    // Applies one line to the sheet. Blank lines pass. Quotes and control characters are checked
    // before the command is looked at, so a REM line with an unclosed quote is refused as well.
    bool command(std::string_view l) {
        std::vector<std::string> w;
        if (!splitWords(l, &w)) return refuse("a quoted text is not closed");
        if (w.empty()) return true;
        for (const std::string& s : w)
            if (hasControlBytes(s)) return refuse("control characters in the line");
        const std::string cmd = upper(w[0]);
        if (cmd == "REM") return remark(w);
        if (cmd == "FILE") return file(w);
        if (cmd == "TRACK") return newTrack(w);
        if (cmd == "INDEX") return index(w);
        if (cmd == "PREGAP") return pregap(w);
        if (cmd == "POSTGAP") return refuse("POSTGAP is not supported");
        if (cmd == "CDTEXTFILE") return oneArgument(w, &sheet_.cdTextFile, /*discOnly=*/true);
        if (cmd == "CATALOG") return oneArgument(w, &sheet_.catalog, true);
        if (cmd == "ISRC") {
            if (track() == nullptr) return refuse("ISRC before any TRACK");
            return oneArgument(w, &track()->isrc, false);
        }
        if (cmd == "FLAGS") {
            if (track() == nullptr) return refuse("FLAGS before any TRACK");
            return flags(w);
        }
        // The same commands serve the disc and its tracks: before the first TRACK they fill the
        // disc's texts, afterwards those of the latest track.
        CueTexts& texts = track() ? track()->texts : sheet_.texts;
        if (cmd == "TITLE") return oneArgument(w, &texts.title, false);
        if (cmd == "PERFORMER") return oneArgument(w, &texts.performer, false);
        if (cmd == "SONGWRITER") return oneArgument(w, &texts.songwriter, false);
        if (cmd == "COMPOSER") return oneArgument(w, &texts.composer, false);
        if (cmd == "ARRANGER") return oneArgument(w, &texts.arranger, false);
        // Accepted so that the sheet still reads, but its text is not kept.
        if (cmd == "MESSAGE") return true;
        return refuse("unknown command " + w[0]);
    }

    // DCP, 4CH and PRE become control bits; SCMS, and words other writers add, carry none.
    bool flags(const std::vector<std::string>& w) {
        for (std::size_t i = 1; i < w.size(); ++i) {
            const std::string f = upper(w[i]);
            if (f == "DCP") track()->flags |= kCueFlagDcp;
            if (f == "4CH") track()->flags |= kCueFlag4ch;
            if (f == "PRE") track()->flags |= kCueFlagPre;
        }
        return true;
    }

    // Stores the single argument of a command. A repeated command overwrites the earlier value,
    // and with discOnly set the command must stand before the first TRACK.
    bool oneArgument(const std::vector<std::string>& w, std::string* to, bool discOnly) {
        if (w.size() != 2) return refuse(upper(w[0]) + " takes one argument");
        if (discOnly && track() != nullptr) return refuse(upper(w[0]) + " after a TRACK");
        if (w[1].size() > kMaxTextBytes) return refuse(upper(w[0]) + " is too long");
        *to = w[1];
        return true;
    }

    bool remark(const std::vector<std::string>& w) {
        // Other remarks are free text and are skipped, whatever they hold.
        if (w.size() < 2 || upper(w[1]) != "SESSION") return true;
        const auto n = w.size() == 3 ? number(w[2], 99) : std::nullopt;
        if (!n || *n == 0) return refuse("REM SESSION needs a session number from 1 to 99");
        // The first mark may only open session 1; each later one the next session, once it has a track.
        const bool first = track() == nullptr;
        if (first && (sheet_.sessionsMarked || *n != 1)) return refuse("session " + w[2] + " out of order");
        // The track's own session shows whether the open session has received a track. After REM
        // SESSION 02, an immediate REM SESSION 03 finds the last track still in session 1 and is
        // refused.
        if (!first && (*n != unsigned(session_) + 1 || track()->session != session_))
            return refuse("session " + w[2] + " out of order");
        // The mark ends the track before it, so that track must be complete by now.
        if (!closeTrack()) return false;
        session_ = std::uint16_t(*n);
        sheet_.sessionsMarked = true;
        return true;
    }

    bool file(const std::vector<std::string>& w) {
        if (w.size() != 3) return refuse("FILE takes a name and a type");
        if (upper(w[2]) != "BINARY") return refuse("file type " + w[2] + " is not supported (only BINARY)");
        if (w[1].empty()) return refuse("FILE names no file");
        sheet_.files.push_back(w[1]);
        // Kept in step with the file list, so both use the same index.
        sheet_.fileLines.push_back(line_);
        // Positions count from the start of a file, so the rule against going back starts afresh
        // with each one.
        lastFrame_ = 0;
        return true;
    }

    bool newTrack(const std::vector<std::string>& w) {
        if (sheet_.files.empty()) return refuse("TRACK before any FILE");
        if (w.size() != 3) return refuse("TRACK takes a number and a type");
        const auto n = number(w[1], 99);
        if (!n || *n == 0) return refuse("track number " + w[1] + " is not 1 to 99");
        // The first track may carry a number other than 1; from there numbers rise by one, across
        // files and sessions alike.
        if (track() && *n != unsigned(track()->number) + 1u) return refuse("track " + w[1] + " out of order");
        const std::string type = upper(w[2]);
        const auto it =
            std::find_if(kTypes.begin(), kTypes.end(), [&](const TypeName& t) { return type == t.name; });
        if (it == kTypes.end()) return refuse("track type " + w[2] + " is not supported");
        // This must run before the new track is added, because track() would then return the new
        // one and the old one would go unchecked.
        if (!closeTrack()) return false;
        CueTrack t;
        t.number = std::uint8_t(*n);
        t.type = it->type;
        t.file = sheet_.files.size() - 1;
        t.session = session_;
        t.line = line_;
        sheet_.tracks.push_back(std::move(t));
        return true;
    }

    // Adds a position to the current track. It also settles which file the track belongs to, since
    // a FILE may have come after its TRACK.
    bool index(const std::vector<std::string>& w) {
        CueTrack* t = track();
        if (t == nullptr) return refuse("INDEX before any TRACK");
        if (w.size() != 3) return refuse("INDEX takes a number and a position");
        const auto n = number(w[1], 99);
        if (!n) return refuse("index number " + w[1] + " is not 0 to 99");
        std::uint32_t frame = 0;
        if (!parseCueTime(w[2], &frame)) return refuse("position " + w[2] + " is not mm:ss:ff");
        // Cannot wrap below zero: a track exists here, and newTrack() demands a FILE first.
        const std::size_t file = sheet_.files.size() - 1;
        if (t->file != file) {
            // A FILE between TRACK and INDEX: the track begins in that file. A pregap left in the
            // file before stays there, at the end of the track before.
            if (t->indexes.size() > 1 || (t->indexes.size() == 1 && t->indexes[0].number != 0))
                return refuse("track " + std::to_string(t->number) + " spans two files");
            t->indexes.clear();
            t->file = file;
        }
        // The first index may be 0 or 1, and each later one follows the last. After 0 and 1 comes
        // 2, while a track opening with 2 is refused because 1 was expected.
        const unsigned expected = t->indexes.empty() ? (*n == 0 ? 0u : 1u) : t->indexes.back().number + 1u;
        if (*n != expected) return refuse("index " + w[1] + " out of order");
        // The last position carries over from the track before in the same file. Equal positions
        // pass: after 00:02:00, frame 150, another 150 is accepted and 149 is not.
        if (frame < lastFrame_) return refuse("position " + w[2] + " lies before the one above");
        t->indexes.push_back({std::uint8_t(*n), frame});
        lastFrame_ = frame;
        return true;
    }

    bool pregap(const std::vector<std::string>& w) {
        CueTrack* t = track();
        if (t == nullptr) return refuse("PREGAP before any TRACK");
        if (!t->indexes.empty()) return refuse("PREGAP after an INDEX");
        if (w.size() != 2 || !parseCueTime(w[1], &t->pregap))
            return refuse("PREGAP takes a position mm:ss:ff");
        return true;
    }

    CueSheet sheet_;
    CueSheetRefusal refusal_;
    int line_ = 0;
    std::uint16_t session_ = 1;
    std::uint32_t lastFrame_ = 0;
};

// Appends one line for each text that is set, with the given indent. Quoting turns inner double
// quotes into apostrophes, so such a text does not read back exactly as it was.
void textLines(std::string& out, const CueTexts& t, const char* indent) {
    const std::pair<const char*, const std::string*> fields[] = {{"TITLE", &t.title},
                                                                 {"PERFORMER", &t.performer},
                                                                 {"SONGWRITER", &t.songwriter},
                                                                 {"COMPOSER", &t.composer},
                                                                 {"ARRANGER", &t.arranger}};
    for (const auto& [name, value] : fields)
        if (!value->empty()) out += std::string(indent) + name + " " + quoted(*value) + "\n";
}

}  // namespace

const char* cueTrackTypeName(CueTrackType type) {
    for (const TypeName& t : kTypes)
        if (t.type == type) return t.name;
    return "AUDIO";
}

std::uint32_t cueSectorSize(CueTrackType type) {
    for (const TypeName& t : kTypes)
        if (t.type == type) return t.sectorSize;
    return 2352;
}

bool CueTexts::empty() const {
    return title.empty() && performer.empty() && songwriter.empty() && composer.empty() && arranger.empty();
}

std::uint32_t CueTrack::frameOf(std::uint8_t index) const {
    for (const CueIndex& i : indexes)
        if (i.number == index) return i.frame;
    // A track without indexes gives 0.
    return indexes.empty() ? 0 : indexes.front().frame;
}

CueSheetResult parseCueSheet(std::string_view text) {
    return Reader().read(text);
}

// For 4651 frames this gives 01:02:01: one minute takes 4500, two seconds 150, and one frame is
// left. Minutes of 100 and more simply take more digits.
std::string cueTime(std::uint32_t frames) {
    char b[32];
    std::snprintf(b, sizeof b, "%02u:%02u:%02u", frames / kFramesPerMinute, frames / kFramesPerSecond % 60,
                  frames % kFramesPerSecond);
    return b;
}

// Needs exactly two colons, with one to five digits of minutes and one or two each of seconds and
// frames. "00:02:00" gives 150. On failure the output is left untouched, which pregap() relies on
// when it passes the track's field directly.
bool parseCueTime(std::string_view text, std::uint32_t* frames) {
    const std::size_t a = text.find(':');
    const std::size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
    if (b == std::string_view::npos || text.find(':', b + 1) != std::string_view::npos) return false;
    const std::string_view parts[3] = {text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
    std::uint64_t v[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (parts[i].empty() || parts[i].size() > (i == 0 ? kMaxMinuteDigits : 2)) return false;
        for (char c : parts[i]) {
            if (c < '0' || c > '9') return false;
            v[i] = v[i] * 10 + std::uint64_t(c - '0');
        }
    }
    if (v[1] > 59 || v[2] > 74) return false;
    *frames = std::uint32_t(v[0] * kFramesPerMinute + v[1] * kFramesPerSecond + v[2]);
    return true;
}

std::string formatCueSheet(const CueSheet& sheet) {
    std::string out;
    if (!sheet.catalog.empty()) out += "CATALOG " + word(sheet.catalog) + "\n";
    if (!sheet.cdTextFile.empty()) out += "CDTEXTFILE " + quoted(sheet.cdTextFile) + "\n";
    textLines(out, sheet.texts, "");
    // No track's file index has this value, so the first track writes its FILE line. A file that
    // no track refers to is not written.
    std::size_t file = std::size_t(-1);
    std::uint16_t session = 0;
    for (const CueTrack& t : sheet.tracks) {
        if (t.file != file) {
            file = t.file;
            out +=
                "FILE " + quoted(file < sheet.files.size() ? sheet.files[file] : std::string()) + " BINARY\n";
        }
        // Sessions count from 1, so starting at 0 makes the first track write a mark too. It goes
        // before the TRACK line because the reader gives a track the session in force when it is
        // added.
        if (sheet.sessionsMarked && t.session != session) {
            session = t.session;
            char b[32];
            std::snprintf(b, sizeof b, "  REM SESSION %02u\n", unsigned(session));
            out += b;
        }
        char b[64];
        std::snprintf(b, sizeof b, "  TRACK %02u %s\n", unsigned(t.number), cueTrackTypeName(t.type));
        out += b;
        textLines(out, t.texts, "    ");
        // Testing the three bits together avoids a bare FLAGS line when other bits are set.
        if (t.flags & (kCueFlagDcp | kCueFlag4ch | kCueFlagPre)) {
            out += "    FLAGS";
            if (t.flags & kCueFlagDcp) out += " DCP";
            if (t.flags & kCueFlag4ch) out += " 4CH";
            if (t.flags & kCueFlagPre) out += " PRE";
            out += "\n";
        }
        if (!t.isrc.empty()) out += "    ISRC " + word(t.isrc) + "\n";
        // Has to precede the INDEX lines, since the reader refuses PREGAP after one.
        if (t.pregap) out += "    PREGAP " + cueTime(t.pregap) + "\n";
        for (const CueIndex& i : t.indexes) {
            std::snprintf(b, sizeof b, "    INDEX %02u ", unsigned(i.number));
            out += b + cueTime(i.frame) + "\n";
        }
    }
    return out;
}

}  // namespace tvx::disc
