/*
 * Turns RTF bytes into formatted text and images in a QTextDocument, in one forward pass.
 * Reader::run saves the formatting State at each opening brace and restores it at the closing one,
 * and controlWord splits backslash sequences for apply to act on. Visible characters gather in a
 * pending run, which flush inserts with a single format. Whatever inserts at the cursor by another
 * way must flush first, or the text would land out of order.
 */
#include "platform/appkit/RtfReader.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/text/Text.h"

namespace tvx::appkit {

namespace {

// Windows-1252 in 0x80-0x9F; the rest of the page is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// What a group inherits at its opening brace and gives back at its closing one. The code page and
// colours live in Reader instead, so they outlast the group that declares them.
struct State {
    bool bold = false, italic = false, underline = false;
    // Font size as \fs counts it: 24 half points are 12 pt.
    int halfPoints = 24;
    int color = 0;
    int ucSkip = 1;
    bool skip = false;  // inside a destination that shows nothing
    bool colorTable = false;
    bool fontTable = false;
};

class Reader {
  public:
    Reader(std::string_view text, QTextDocument* doc, QString folder)
        : in_(text), cursor_(doc), folder_(std::move(folder)) {}

    // False means a wrong start or too many open groups. Input that ends with groups still open
    // counts as read, and a closing brace with no partner ends the reading with true.
    bool run() {
        if (!in_.starts_with("{\\rtf")) return false;
        std::vector<State> stack;
        State st;
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            if (c == '{') {
                if (static_cast<int>(stack.size()) >= kRtfMaxDepth) return flush(false);
                flush(true);
                stack.push_back(st);
                st.colorTable = st.fontTable = false;
                // RTF marks a destination that readers may ignore with \*. The skip flag lasts
                // until the closing brace restores the outer state.
                if (in_.substr(pos_).starts_with("\\*")) {
                    pos_ += 2;
                    st.skip = true;
                }
            } else if (c == '}') {
                flush(true);
                if (stack.empty()) return true;
                st = stack.back();
                stack.pop_back();
            } else if (c == '\\') {
                controlWord(st);
            } else if (c == '\r' || c == '\n') {
                // Bare line ends only lay out the RTF source; paragraphs come from \par or a
                // backslash before a line end.
                continue;
            } else if (st.colorTable) {
                // Each semicolon closes an entry, even an empty one.
                // "{\colortbl;\red255\green0\blue0;}" gives entry 0 black and entry 1 red, so \cf1
                // picks red.
                if (c == ';') finishColour();
            } else if (!st.skip && !st.fontTable) {
                text(st, QChar(static_cast<unsigned char>(c)), true);
            }
        }
        return flush(true);
    }

  private:
    // Bytes of the text are kept as they came until the format changes, then converted in one go.
    void text(const State& st, QChar c, bool byte) {
        // The waiting run is inserted in the format held by current_, so it must go out before
        // current_ is overwritten.
        if (!sameFormat(st)) flush(true);
        current_ = st;
        hasCurrent_ = true;
        if (byte)
            pendingBytes_ += static_cast<char>(c.unicode());
        else {
            // Waiting bytes precede c in the text, so they are decoded into pending_ first.
            convertBytes();
            pending_ += c;
        }
    }

    bool sameFormat(const State& st) const {
        return hasCurrent_ && st.bold == current_.bold && st.italic == current_.italic &&
               st.underline == current_.underline && st.halfPoints == current_.halfPoints &&
               st.color == current_.color;
    }

    void convertBytes() {
        if (pendingBytes_.empty()) return;
        if (macRoman_) {
            std::string utf8;
            text::macRomanToUtf8(pendingBytes_, &utf8);
            pending_ += QString::fromStdString(utf8);
        } else {
            for (unsigned char b : pendingBytes_)
                pending_ += (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
        }
        pendingBytes_.clear();
    }

    // Inserts the waiting run, if there is one, and hands the argument back so that run() can
    // flush and return in one statement.
    bool flush(bool result) {
        convertBytes();
        if (!pending_.isEmpty()) {
            QTextCharFormat f;
            f.setFontWeight(current_.bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(current_.italic);
            f.setFontUnderline(current_.underline);
            // \fs2000 gets through apply but is held here to 1000 half points, 500 pt.
            f.setFontPointSize(qBound(1, current_.halfPoints, 1000) / 2.0);
            // Colour 0, or a number past the end of the table, leaves the default colour.
            if (current_.color > 0 && current_.color < static_cast<int>(colours_.size()))
                f.setForeground(colours_[static_cast<std::size_t>(current_.color)]);
            cursor_.insertText(pending_, f);
            pending_.clear();
        }
        return result;
    }

    void finishColour() {
        colours_.push_back(QColor(red_, green_, blue_));
        red_ = green_ = blue_ = 0;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Called with pos_ just past a backslash; leaves it after the whole sequence, including a
    // delimiting space.
    void controlWord(State& st) {
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            if (c == '\'') {
                if (pos_ + 2 > in_.size()) {
                    pos_ = in_.size();
                    return;
                }
                // Exactly two hex digits: a number parser would also take "-F" or "+1".
                const int hi = hexDigit(in_[pos_]);
                const int lo = hexDigit(in_[pos_ + 1]);
                // Both characters are consumed even if they are no hex digits, so a bad pair shows
                // nothing. A good one such as \'e9 gives 14 * 16 + 9 = 233.
                pos_ += 2;
                if (hi >= 0 && lo >= 0 && !st.skip && !st.fontTable && !st.colorTable)
                    text(st, QChar(hi * 16 + lo), true);
            } else if ((c == '\\' || c == '{' || c == '}') && !st.skip && !st.fontTable && !st.colorTable) {
                // Escaped braces are consumed here and so never reach the group stack in run().
                text(st, QChar(c), true);
            } else if (c == '\n' || c == '\r') {
                // With "\r\n" after the backslash, the '\r' makes the paragraph and run() drops
                // the '\n'.
                if (!st.skip) paragraph(st);
            } else if (c == '~' && !st.skip) {
                text(st, QChar(0xA0), false);
            }
            return;
        }
        std::size_t start = pos_;
        while (pos_ < in_.size() && pos_ - start < 32 && std::isalpha(static_cast<unsigned char>(in_[pos_])))
            ++pos_;
        const std::string_view word = in_.substr(start, pos_ - start);
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        std::size_t digits = 0;
        // Ten digits at most keep param within 9999999999, which a 64-bit long holds.
        while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_])) && digits < 10) {
            param = param * 10 + (in_[pos_++] - '0');
            ++digits;
            hasParam = true;
        }
        if (negative) param = -param;
        // One space ends a control word and is not text: "\b x" shows "x", but a second space
        // would be shown.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        apply(st, word, hasParam, param);
    }

    // The flush puts waiting text into the old block before the new one starts.
    void paragraph(const State& st) {
        flush(true);
        (void)st;
        cursor_.insertBlock();
    }

    // The order of the tests matters. Colour words count only inside a colour table, and the code
    // page and image words come before the skip test, so they work even in a skipped group. What
    // follows that test shows or formats text and is ignored there.
    void apply(State& st, std::string_view w, bool hasParam, long p) {
        // "\b" and "\b1" switch on, "\b0" switches off.
        const bool on = !hasParam || p != 0;
        if (w == "fonttbl" || w == "stylesheet" || w == "info" || w == "pict" || w == "header" ||
            w == "footer" || w == "listtable" || w == "listoverridetable" || w == "expandedcolortbl") {
            st.skip = true;
        } else if (w == "colortbl") {
            st.colorTable = true;
            red_ = green_ = blue_ = 0;
        } else if (st.colorTable) {
            if (w == "red") red_ = int(qBound(0L, p, 255L));
            if (w == "green") green_ = int(qBound(0L, p, 255L));
            if (w == "blue") blue_ = int(qBound(0L, p, 255L));
        } else if (w == "mac") {
            macRoman_ = true;
        } else if (w == "ansicpg") {
            macRoman_ = p == 10000;
        } else if (w == "NeXTGraphic") {
            image(st);
        } else if (st.skip) {
            return;
        } else if (w == "par") {
            paragraph(st);
        } else if (w == "line") {
            text(st, QChar(QChar::LineSeparator), false);
        } else if (w == "tab") {
            text(st, QChar('\t'), false);
        } else if (w == "b") {
            st.bold = on;
        } else if (w == "i") {
            st.italic = on;
        } else if (w == "ul") {
            st.underline = on;
        } else if (w == "ulnone") {
            st.underline = false;
        } else if (w == "fs") {
            st.halfPoints = hasParam && p > 0 && p <= 2000 ? int(p) : 24;
        } else if (w == "cf") {
            st.color = hasParam && p >= 0 && p < 4096 ? int(p) : 0;
        } else if (w == "plain") {
            st.bold = st.italic = st.underline = false;
            st.halfPoints = 24;
            st.color = 0;
        } else if (w == "uc") {
            st.ucSkip = hasParam && p >= 0 && p <= 8 ? int(p) : 1;
        } else if (w == "u") {
            if (!hasParam) return;
            const auto code = static_cast<std::uint16_t>(p < 0 ? p + 65536 : p);
            text(st, QChar(code), false);
            skipFallback(st.ucSkip);
        } else if (w == "emdash") {
            text(st, QChar(0x2014), false);
        } else if (w == "endash") {
            text(st, QChar(0x2013), false);
        } else if (w == "bullet") {
            text(st, QChar(0x2022), false);
        }
    }

    // The characters that stand in for a \uN character in readers that know no Unicode.
    void skipFallback(int count) {
        // A \'hh counts as one character though it takes four bytes. A brace stops the count
        // early, since swallowing it would put the group stack out of step.
        for (int i = 0; i < count && pos_ < in_.size(); ++i) {
            if (in_[pos_] == '\\' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '\'')
                pos_ = std::min(in_.size(), pos_ + 4);
            else if (in_[pos_] == '{' || in_[pos_] == '}')
                return;
            else
                ++pos_;
        }
    }

    // "\NeXTGraphic name \width.. \height..": the image file of the rtfd folder.
    void image(State& st) {
        std::size_t end = pos_;
        while (end < in_.size() && in_[end] != '\\' && in_[end] != '}' && end - pos_ < 255) ++end;
        QString name = QString::fromUtf8(in_.substr(pos_, end - pos_).data(), int(end - pos_)).trimmed();
        pos_ = end;
        // Set before the checks below, so the rest of the group stays hidden even when no image is
        // inserted.
        st.skip = true;  // the rest of the attachment's group
        // The name must be a plain entry of the folder; "../a.tiff" and ".a.tiff" are refused.
        if (folder_.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) ||
            name.startsWith(QLatin1Char('.')))
            return;
        const QString file = QDir(folder_).filePath(name);
        QImage img(file);
        if (img.isNull()) return;
        flush(true);
        // Stored under the same name the format below uses, so the document finds the image in
        // memory.
        cursor_.document()->addResource(QTextDocument::ImageResource, QUrl(name), img);
        QTextImageFormat f;
        f.setName(name);
        cursor_.insertImage(f);
    }

    // Only a view: the caller's buffer must outlive the reader.
    std::string_view in_;
    std::size_t pos_ = 0;
    QTextCursor cursor_;
    QString folder_;
    bool macRoman_ = false;
    std::vector<QColor> colours_;
    int red_ = 0, green_ = 0, blue_ = 0;
    State current_;
    bool hasCurrent_ = false;
    // Undecoded bytes, which come after everything in pending_ in reading order.
    std::string pendingBytes_;
    QString pending_;
};

}  // namespace

bool readRtf(std::string_view text, QTextDocument* document, const QString& imageFolder) {
    // An oversized text is refused before clear(), so the document keeps its old content; a text
    // with a wrong start leaves it empty.
    if (!document || text.size() > kRtfMaxBytes) return false;
    document->clear();
    Reader r(text, document, imageFolder);
    return r.run();
}

bool readRtfFile(const QString& path, QTextDocument* document) {
    QFileInfo info(path);
    QString file = path;
    QString folder;
    if (info.isDir()) {
        folder = path;
        file = QDir(path).filePath(QStringLiteral("TXT.rtf"));
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > qint64(kRtfMaxBytes)) return false;
    // One byte beyond the cap is asked for, so a file that grew after the size check is still
    // refused by readRtf.
    const QByteArray bytes = f.read(qint64(kRtfMaxBytes) + 1);
    return readRtf(std::string_view(bytes.constData(), std::size_t(bytes.size())), document, folder);
}

}  // namespace tvx::appkit
