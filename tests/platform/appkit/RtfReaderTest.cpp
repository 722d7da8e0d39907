// The RTF reader over the subset our texts use, its limits, and the shipped texts read by it and by
// unrtf alike.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include "platform/appkit/RtfReader.h"

namespace {

// Text documents lay out with fonts, which need a GUI application (offscreen).
QGuiApplication& guiApp() {
    static int argc = 1;
    static char name[] = "test_rtf_reader";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

struct Run {
    QString text;
    bool bold, italic, underline;
    double size;
    QColor color;
};

std::vector<Run> runs(const QTextDocument& d) {
    std::vector<Run> out;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat c = f.charFormat();
            out.push_back({f.text(), c.fontWeight() == QFont::Bold, c.fontItalic(), c.fontUnderline(),
                           c.fontPointSize(), c.foreground().color()});
        }
    return out;
}

TEST(RtfReader, ReadsTheSubsetOurTextsUse) {
    guiApp();
    QTextDocument d;
    ASSERT_TRUE(tvx::appkit::readRtf(
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0 Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}"
        "{\\*\\generator ignored;}\\pard\\b\\fs32 Big\\b0\\fs24  \\i it\\i0  \\ul u\\ulnone  \\cf1 red\\cf0 "
        "\\par "
        "\\'93q\\'94 \\u8364?x \\uc0\\u8482 y\\{\\}\\\\\\line z}",
        &d));
    EXPECT_EQ(d.blockCount(), 2);
    EXPECT_EQ(d.begin().text(), QStringLiteral("Big it u red"));
    EXPECT_EQ(d.begin().next().text(), QStringLiteral("\u201Cq\u201D \u20ACx \u2122y{}\\\u2028z"));
    const auto r = runs(d);
    ASSERT_GE(r.size(), 7u);
    EXPECT_EQ(r[0].text, QStringLiteral("Big"));
    EXPECT_TRUE(r[0].bold);
    EXPECT_EQ(r[0].size, 16.0);
    EXPECT_TRUE(r[2].italic);
    EXPECT_TRUE(r[4].underline);
    EXPECT_EQ(r[6].text, QStringLiteral("red"));
    EXPECT_EQ(r[6].color, QColor(255, 0, 0));
}

TEST(RtfReader, MacRomanPageAndLimits) {
    guiApp();
    QTextDocument d;
    ASSERT_TRUE(tvx::appkit::readRtf("{\\rtf1\\mac caf\\'8e}", &d));
    EXPECT_EQ(d.toPlainText(), QStringLiteral("caf\u00E9"));
    EXPECT_FALSE(tvx::appkit::readRtf("plain text", &d));
    std::string deep = "{\\rtf1 a";
    for (int i = 0; i < 100; ++i) deep += "{b";
    EXPECT_FALSE(tvx::appkit::readRtf(deep, &d));  // nested too deep: what came before stays
    EXPECT_EQ(d.toPlainText().left(1), QStringLiteral("a"));
    EXPECT_FALSE(tvx::appkit::readRtf(std::string(tvx::appkit::kRtfMaxBytes + 1, '{'), &d));
    EXPECT_TRUE(tvx::appkit::readRtf("{\\rtf1 cut \\'9", &d));  // a cut escape ends the text
    EXPECT_EQ(d.toPlainText(), QStringLiteral("cut "));
    // Escapes that are not two hex digits give no character (a sign once made a negative one).
    for (const char* bad : {"{\\rtf1 a\\'-Fb}", "{\\rtf1 a\\'+1b}", "{\\rtf1 a\\' 1b}", "{\\rtf1 a\\'G0b}"}) {
        EXPECT_TRUE(tvx::appkit::readRtf(bad, &d)) << bad;
        EXPECT_EQ(d.toPlainText(), QStringLiteral("ab")) << bad;
    }
}

// Our shipped texts say the same to unrtf and to our reader.
TEST(RtfReader, ShippedTextsReadTheSameWithUnrtf) {
    const std::string src = TVX_SOURCE_DIR;
    const std::vector<std::string> files = {src + "/menutools/pane/resources/About.rtfd/TXT.rtf",
                                            src + "/menutools/pane/resources/Keystave Read Me.rtfd/TXT.rtf",
                                            src + "/menutools/tutorial/resources/Tutorial_1.rtf",
                                            src + "/menutools/tutorial/resources/Tutorial_2.rtf",
                                            src + "/menutools/tutorial/resources/Tutorial_3.rtf",
                                            src + "/menutools/tutorial/resources/Tutorial_4.rtf",
                                            src + "/menutools/tutorial/resources/Tutorial_5.rtf"};
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        std::string out;
        if (FILE* p = ::popen(("unrtf --text '" + f + "' 2>/dev/null").c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            ::pclose(p);
        }
        const std::size_t body = out.find("-----------------\n");
        ASSERT_NE(body, std::string::npos) << "unrtf missing or failed";
        guiApp();
        QTextDocument d;
        ASSERT_TRUE(tvx::appkit::readRtfFile(QString::fromStdString(f), &d));
        // Words compared, as the two lay out spaces and punctuation marks their own way.
        auto words = [](const QString& s) {
            QString letters;
            for (QChar c : s) letters += c.isLetterOrNumber() ? c : QChar(' ');
            return letters.split(QChar(' '), Qt::SkipEmptyParts);
        };
        EXPECT_EQ(words(QString::fromStdString(out.substr(body + 18))), words(d.toPlainText()));
    }
}

}  // namespace
