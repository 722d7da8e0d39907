// Layout documents: what a new document saves, what an opened one saves back, disc images that
// are only ever read, and one document per file.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include "GUI/AppController.h"
#include "GUI/CDCopyLayout/CDCopyDoc.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::DocumentController;
using tvx::appkit::PanelRequest;

namespace {

QByteArray slurp(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

}  // namespace

class DocumentsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<tvx::gui::AppController> app_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QList<PanelRequest> asked_;
    QString answer_;

    QString path(const char* name) { return QString::fromStdString(*dir_ / name); }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        dir_ = std::make_unique<tvx::test::TempFolder>();
        tvx::gui::AppController::initialize();
        app_ = std::make_unique<tvx::gui::AppController>();
        asked_.clear();
        tvx::appkit::setPanelAnswerer([this](const PanelRequest& r) {
            asked_ << r;
            return answer_;
        });
    }
    void cleanup() {
        tvx::appkit::setPanelAnswerer({});
        app_.reset();
        dir_.reset();
    }

    void aNewDataCDSavesItsSignatureByReplacingTheFile() {
        QString error;
        auto* doc = DocumentController::shared().openUntitledDocumentOfType("Data CD", true, &error);
        QVERIFY(doc);
        answer_ = path("new.tvxd");
        QFile old(answer_);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();
        const ino_t before = inodeOf(answer_);
        bool saved = false;
        doc->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QCOMPARE(asked_.size(), 1);  // an untitled document is named first
        QCOMPARE(asked_[0].proposedName, tvx::appkit::guiMsg("Untitled") + ".tvxd");
        QVERIFY(inodeOf(answer_) != before);
        QCOMPARE(QDir(QString::fromStdString(dir_->path())).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QProcess p;
        p.start("python3",
                {"-c", "import plistlib,sys; print(plistlib.load(open(sys.argv[1],'rb'))['Signature'])",
                 answer_});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("QOR TVX 9988"));
        QCOMPARE(doc->windowControllers().first()->window()->windowTitle(),
                 tvx::appkit::guiMsg("Data CD Title") + " - new[*]");
        // Saved again, it goes straight to its file.
        doc->save();
        QCOMPARE(asked_.size(), 1);
    }

    void anOpenedLayoutSavesBackWhatItReadAndOpensOnce() {
        const QByteArray bytes =
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Signature</key>"
            "<string>QOR TVX 9988</string><key>Volume</key><string>Mine</string></dict></plist>";
        const QString file = path("mine.tvxa");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QString error;
        auto* doc = DocumentController::shared().openDocumentWithContentsOfFile(file, true, &error);
        QVERIFY(doc);
        QCOMPARE(DocumentController::shared().openDocumentWithContentsOfFile(file, true, &error), doc);
        QCOMPARE(DocumentController::shared().documents().size(), 1);
        // Saved back: the keys it does not edit as they were, with its own keys beside them.
        const QByteArray saved = doc->dataOfType("Audio CD").value();
        auto back = LayoutFileIO::initWithXMLData(std::string_view(saved.constData(), saved.size()));
        QVERIFY(back->IsValid());
        QVERIFY(back->hasKey("Volume"));
        QVERIFY(saved.contains("<string>Mine</string>"));
        // Bytes that are no property list give no document, and say why.
        const QString junk = path("junk.tvxm");
        QFile j(junk);
        QVERIFY(j.open(QIODevice::WriteOnly));
        j.write("\x01\x02 no plist");
        j.close();
        error.clear();
        QVERIFY(!DocumentController::shared().openDocumentWithContentsOfFile(junk, true, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(DocumentController::shared().documents().size(), 1);
        // Its alert is a sheet of the window in front; the person puts it away.
        QWidget* alert = QApplication::activeModalWidget();
        QVERIFY(alert);
        QTest::keyClick(alert, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // A second layout takes the front.
        const QString other = path("other.tvxa");
        QVERIFY(QFile::copy(file, other));
        QVERIFY(DocumentController::shared().openDocumentWithContentsOfFile(other, true, &error));
        // A link to the open file (a file manager's shortcut) brings its window forward.
        QWidget* window = doc->windowControllers().first()->window();
        QTRY_VERIFY(!window->isActiveWindow());
        const QString link = path("link.tvxa");
        QVERIFY(QFile::link(file, link));
        QCOMPARE(DocumentController::shared().openDocumentWithContentsOfFile(link, true, &error), doc);
        QCOMPARE(DocumentController::shared().documents().size(), 2);
        QTRY_VERIFY(window->isActiveWindow());
    }

    void aDiscImageIsTheCopysSourceAndIsNeverWritten() {
        const QString image = path("Holiday <b>disc<b>.kcd");
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5A'));
        f.close();
        const QByteArray sum = QCryptographicHash::hash(slurp(image), QCryptographicHash::Sha256);
        QString error;
        auto* doc = DocumentController::shared().openDocumentWithContentsOfFile(image, true, &error);
        QVERIFY(doc);
        QCOMPARE(doc->fileType(), QStringLiteral("CD Image"));
        auto* copy = dynamic_cast<tvx::gui::CDCopyDoc*>(doc);
        QVERIFY(copy);
        QCOMPARE(copy->cdImageReaderPath(), image);
        QMainWindow* w = doc->windowControllers().first()->window();
        QCOMPARE(w->windowTitle(), tvx::appkit::guiMsg("CD Copy Title") + " - Holiday <b>disc<b>[*]");
        // The copy's source is the image reader with the image (not one the engine can read).
        auto* source = w->findChild<QLabel*>("srcDiscSizeField");
        QVERIFY(source->text().contains("Holiday <b>disc<b>.kcd"));
        QCOMPARE(source->textFormat(), Qt::PlainText);
        QCOMPARE(w->findChild<QLabel*>("sessionTrackField")->text(),
                 tvx::appkit::guiMsg("No Sessions/Tracks"));
        // Save is a Save As of a copy layout; choosing the image itself is refused.
        answer_ = image;
        bool saved = true;
        doc->save([&](bool ok) { saved = ok; });
        QVERIFY(!saved);
        QCOMPARE(asked_.last().proposedName, QStringLiteral("Holiday <b>disc<b>.tvxc"));
        QCOMPARE(asked_.last().extensions, QStringList({"tvxc"}));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("tvx::appkit::Alert")) top->close();
        answer_ = path("copy.tvxc");
        doc->save([&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QCOMPARE(doc->fileType(), QStringLiteral("CD Copy"));
        QCOMPARE(QCryptographicHash::hash(slurp(image), QCryptographicHash::Sha256), sum);
        QVERIFY(slurp(answer_).contains("QOR TVX 9988"));
    }
};

TVX_QTEST_MAIN(DocumentsTest)
#include "DocumentsTest.moc"
