// Every way a person leaves a layout window (Save, Save As, the close box, Ctrl+W, Ctrl+Q, Quit
// with several windows open), against what the window holds in hand: text typed and not confirmed
// in each sheet and editor that takes text, and work still running (a copy of CD tracks, a
// conversion, an MP3 encoding). Typed text is never lost without a question: each way that writes
// the layout writes it, each way that closes asks first, and the file holds what the window showed.
// Work running is either waited for with a true alert or stopped only once the close happens; a
// close taken back leaves it running. The windows are used with keys and the mouse, on the
// simulated machine; the files are read back by opening them again.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "GUI/AudioArea/AudioConvertCommand.h"
#include "GUI/AudioArea/Mp3EncoderWindowController.h"
#include "GUI/Common/TVXDefaults.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/files/FileCopy.h"
#include "tests/GUI/Shell.h"
#include "tests/GUI/WindowGeometry.h"
#include "tests/GUI/WindowHarness.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using tvx::appkit::PanelRequest;
using tvx::gui::AppController;
using tvx::gui::AudioConvertCommand;
using tvx::gui::AudioLayoutModel;
using tvx::gui::LayoutWindow;
using tvx::test::click;
using tvx::test::find;
using tvx::test::front;
using tvx::test::sheetKey;

namespace {

constexpr const char* kMachine = TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json";

enum class Way { Save, SaveAs, CloseBox, CtrlW, CtrlQ, QuitSeveral };

struct WayName {
    Way way;
    const char* name;
};
constexpr WayName kWays[] = {{Way::Save, "Save"},          {Way::SaveAs, "Save As"},
                             {Way::CloseBox, "close box"}, {Way::CtrlW, "Ctrl+W"},
                             {Way::CtrlQ, "Ctrl+Q"},       {Way::QuitSeveral, "Quit, two windows"}};

QTreeView* outline(LayoutWindow* c) {
    return find<QTreeView>(c->window(), "dataLayoutView");
}
QModelIndex item(LayoutWindow* c, const QString& title) {
    return tvx::test::itemNamed(outline(c)->model(), title);
}

// The data outline's name editor on the item, opened with F2 and typed into.
QWidget* renameItem(LayoutWindow* c, const QString& from, const QString& to) {
    if (!tvx::test::clickRow(outline(c), item(c, from))) return nullptr;
    QTest::keyClick(outline(c), Qt::Key_F2);
    auto* editor = outline(c)->viewport()->findChild<QLineEdit*>();
    if (!editor) return nullptr;
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, to);
    return editor;
}

// The properties sheet of the item, opened with a double click, its title typed over.
QWidget* retitleInSheet(LayoutWindow* c, const QString& from, const QString& to) {
    QWidget* viewport = outline(c)->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(4, viewport->height() - 4));
    tvx::test::clickRow(outline(c), item(c, from), {}, true);
    QDialog* sheet = tvx::test::shownSheet(c->window(), "FPPanel");
    auto* field = sheet ? find<QLineEdit>(sheet, "FPTitleField") : nullptr;
    if (!field) return nullptr;
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, to);
    return field;
}

// The first track's CD-Text title typed into its sheet, opened with a double click.
QWidget* typeCDTextTitle(LayoutWindow* c, const QString& title) {
    if (auto* tabs = find<QTabWidget>(c->window(), c->traits().tabViewName))
        if (!tvx::test::clickTab(tabs, "Audio")) return nullptr;
    QDialog* sheet = tvx::test::openCDText(c->window(), 0);
    auto* field = sheet ? find<QLineEdit>(sheet, "CDTTrackTitleField") : nullptr;
    if (!field) return nullptr;
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, title);
    return field;
}

QWidget* typeInto(LayoutWindow* c, const char* name, const QString& text) {
    auto* field = find<QLineEdit>(c->window(), name);
    if (!field || !field->isVisible()) return nullptr;
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    return field;
}

QString firstTrackTitle(LayoutWindow* c) {
    AudioLayoutModel* m = tvx::test::audioModel(c->window());
    return m && m->rowCount() > 0 ? m->trackTitle(0) : QString();
}

// A picture of a window with its sheets on it, in order, into the shots folder (TVX_SHOT_DIR to
// look at it).
bool shotWithSheets(QWidget* window, const QList<QWidget*>& sheets, const QString& name) {
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    for (QWidget* sheet : sheets)
        if (sheet)
            painter.drawPixmap(sheet->geometry().topLeft() - window->geometry().topLeft(), sheet->grab());
    painter.end();
    return picture.save(tvx::test::shotFolder() + "/" + name + ".png");
}

// Something that takes typed text, and how to see that the layout holds the text.
struct Editor {
    const char* what;
    const char* kind;     // the layout's document type
    const char* content;  // the fixture file the layout holds
    bool sheet;           // typed into a sheet of the window
    bool marksAtOnce;     // the window shows itself changed at the first key
    std::function<QWidget*(LayoutWindow*)> typeIn;
    std::function<bool(LayoutWindow*)> holds;
};

const std::vector<Editor>& editors() {
    static const std::vector<Editor> all = {
        {"CD-Text sheet", "Audio CD", "t1.wav", true, true,
         [](LayoutWindow* c) { return typeCDTextTitle(c, "Typed Title"); },
         [](LayoutWindow* c) { return firstTrackTitle(c) == "Typed Title"; }},
        {"CD-Text sheet of a CD Extra", "CD Extra", "t1.wav", true, true,
         [](LayoutWindow* c) { return typeCDTextTitle(c, "Typed Title"); },
         [](LayoutWindow* c) { return firstTrackTitle(c) == "Typed Title"; }},
        {"disc title", "Audio CD", "t1.wav", false, true,
         [](LayoutWindow* c) { return typeInto(c, "audioTitleField", "Typed Disc"); },
         [](LayoutWindow* c) {
             return find<QLineEdit>(c->window(), "audioTitleField")->text() == "Typed Disc";
         }},
        {"properties sheet", "Data CD", "t.txt", true, false,
         [](LayoutWindow* c) { return retitleInSheet(c, "t.txt", "typed.txt"); },
         [](LayoutWindow* c) { return item(c, "typed.txt").isValid() && !item(c, "t.txt").isValid(); }},
        {"volume field", "Data CD", "t.txt", false, true,
         [](LayoutWindow* c) -> QWidget* {
             auto* format = find<QComboBox>(c->window(), "formatButton");
             if (!tvx::test::choose(format, format->findData(0x200))) return nullptr;
             if (!click(c->window(), "dataOptionsButton")) return nullptr;
             front(c->window());  // the format's list had the focus
             return typeInto(c, "ISO9660_systemNameField", "TYPED");
         },
         [](LayoutWindow* c) {
             return find<QLineEdit>(c->window(), "ISO9660_systemNameField")->text() == "TYPED";
         }},
        {"rename editor", "Data CD", "t.txt", false, false,
         [](LayoutWindow* c) { return renameItem(c, "t.txt", "typed.txt"); },
         [](LayoutWindow* c) { return item(c, "typed.txt").isValid() && !item(c, "t.txt").isValid(); }},
        {"MP3 rename editor", "MP3 CD", "t1.wav", false, false,
         [](LayoutWindow* c) { return renameItem(c, "t1.mp3", "typed.mp3"); },
         [](LayoutWindow* c) { return item(c, "typed.mp3").isValid(); }},
        {"MP3 properties sheet", "MP3 CD", "t1.wav", true, false,
         [](LayoutWindow* c) { return retitleInSheet(c, "t1.mp3", "typed.mp3"); },
         [](LayoutWindow* c) { return item(c, "typed.mp3").isValid(); }},
    };
    return all;
}

enum class Work { TrackCopy, Conversion, Mp3Encoding };

// Holds a worker's step until the test lets it go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    // Called on a worker: waits until open (or `give up` answers true).
    void pass(const std::function<bool()>& giveUp = {}) {
        std::unique_lock<std::mutex> l(m);
        ++waiting;
        cv.notify_all();
        while (!open && !(giveUp && giveUp())) cv.wait_for(l, std::chrono::milliseconds(5));
        --waiting;
    }
    void release() {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
    bool held() {
        std::lock_guard<std::mutex> l(m);
        return waiting > 0;
    }
};

}  // namespace

class WaysOutTest : public QObject {
    Q_OBJECT
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<tvx::test::TempFolder> dir_;
    QString answer_;  // the save panel's answer

    QString path(const QString& name) const { return QString::fromStdString(dir_->path()) + "/" + name; }

    void launch() {
        std::string error;
        app_ = tvx::test::launchOnMachine(kMachine, machine_, &error);
        QVERIFY2(app_, error.c_str());
        tvx::appkit::setPanelAnswerer([this](const PanelRequest&) { return answer_; });
    }

    // A window of the editor's kind holding its fixture, saved as `file`, in front and unchanged.
    LayoutWindow* savedWindow(const char* type, const char* content, const QString& file) {
        LayoutWindow* c = tvx::test::openUntitled(type);
        if (!c) return nullptr;
        if (QByteArray(content).endsWith(".wav") && QByteArray(type) != "MP3 CD") {
            if (!tvx::test::addTracks(c->window(), {path(content)})) return nullptr;
        } else {
            answer_ = path(content);
            if (!click(c->window(), "addDataTrackButton")) return nullptr;
        }
        answer_ = file;
        bool saved = false;
        c->document()->save([&](bool ok) { saved = ok; });
        answer_.clear();
        front(c->window());
        return saved ? c : nullptr;
    }
    // The file opened again (a copy: the original may be open still).
    LayoutWindow* reopen(const QString& file) {
        static int n = 0;
        const QString copy = path(QStringLiteral("reopened-%1.%2").arg(++n).arg(QFileInfo(file).suffix()));
        if (!QFile::copy(file, copy)) return nullptr;
        return tvx::test::openFile(copy);
    }
    // A second window with a change of its own, in front.
    LayoutWindow* otherWindow() {
        LayoutWindow* other = tvx::test::openUntitled("Data CD");
        answer_ = path("t.txt");
        if (!other || !click(other->window(), "addDataTrackButton")) return nullptr;
        answer_.clear();
        front(other->window());
        return other;
    }
    // The save question on `w`, answered with Save (Return, its default) or Don't Save (Ctrl+D).
    static bool answer(QWidget* w, bool save) {
        if (!QTest::qWaitFor([&] { return sheetKey(w) == "Save Changes Message"; }, 5000)) return false;
        QWidget* ask = tvx::test::alertOn(w);
        // Its keys go to it once it is the active window.
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == ask; }, 5000)) return false;
        if (save)
            QTest::keyClick(ask, Qt::Key_Return);
        else
            QTest::keyClick(ask, Qt::Key_D, Qt::ControlModifier);
        QCoreApplication::processEvents();
        return true;
    }
    // The way out, from `focus` (the key's widget) of the window `w`.
    static void press(QWidget* focus, QWidget* w, Way way) {
        switch (way) {
            case Way::Save:
                QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
                break;
            case Way::SaveAs:
                QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
                break;
            case Way::CloseBox:
                tvx::test::closeFrame(w);
                break;
            case Way::CtrlW:
                QTest::keySequence(focus, QKeySequence::Close);  // Ctrl+W, or what the platform's Close is
                break;
            case Way::CtrlQ:
            case Way::QuitSeveral:
                QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
                break;
        }
        QCoreApplication::processEvents();
    }

    // Copies of CD tracks land here.
    QString copies() const { return path("copies"); }
    int copied() const { return int(QDir(copies()).entryList(QDir::Files).size()); }

    // A window of the work's kind with the work running, held by `gate` on its worker.
    LayoutWindow* startWork(Work what, Gate& gate) {
        QDir(copies()).removeRecursively();
        QDir().mkpath(copies());
        if (what == Work::TrackCopy) {
            const QString cd = path("cd");
            QDir().mkpath(cd);
            QFile::copy(path("t1.wav"), cd + "/1 Audio Track.wav");
            QFile::copy(path("t2.wav"), cd + "/2 Audio Track.wav");
            auto n = std::make_shared<int>(0);
            AudioLayoutModel::setServicesForTests([this, cd, n, &gate] {
                AudioLayoutModel::Services s;
                s.isPathOnCD = [cd](const std::string& p, DC_DeviceRef* d) {
                    if (d) *d = 2;
                    return QString::fromStdString(p).startsWith(cd);
                };
                s.tempFileFor = [this, n](std::uint64_t) {
                    return (copies() + QStringLiteral("/t%1.wav").arg(++*n)).toStdString();
                };
                s.copy = [&gate](const std::string& a, const std::string& b) {
                    gate.pass();
                    return tvx::files::copyFileChecked(a, b);
                };
                s.setDriveStatus = [](DC_DeviceRef, std::uint16_t) {};
                return s;
            });
            LayoutWindow* c = tvx::test::openUntitled("Audio CD");
            if (!c ||
                !tvx::test::addTracks(c->window(), {cd + "/1 Audio Track.wav", cd + "/2 Audio Track.wav"}))
                return nullptr;
            return QTest::qWaitFor([&] { return gate.held(); }, 10000) ? c : nullptr;
        }
        LayoutWindow* c = tvx::test::openUntitled("Audio CD");
        if (!c || !tvx::test::addTracks(c->window(), {path("t1.wav")})) return nullptr;
        const int kind = what == Work::Conversion ? tvx::gui::kConvertToWave : tvx::gui::kConvertToMp3;
        const QString out = copies() + (what == Work::Conversion ? "/one.wav" : "/one.mp3");
        AudioConvertCommand::setPanelAnswerer([out, kind](const tvx::gui::ConvertPanelRequest&) {
            return tvx::gui::ConvertPanelAnswer{out, kind, false};
        });
        AudioConvertCommand::setConverterForTests(
            [&gate, out](const std::vector<tvx::audio::ConversionItem>&, const std::atomic<bool>& cancel) {
                gate.pass([&cancel] { return cancel.load(); });
                tvx::audio::ConversionOutcome o;
                o.cancelled = cancel.load();
                o.complete = !o.cancelled;
                QFile written(out);
                if (o.complete) written.open(QIODevice::WriteOnly);
                return o;
            });
        tvx::gui::Mp3EncoderWindowController::setWriteForTests(
            [&gate](int fd, const std::uint8_t* data, std::size_t n) -> long {
                gate.pass();
                return long(::write(fd, data, n));
            });
        if (!tvx::test::clickRow(tvx::test::audioTable(c->window()), 0) ||
            !click(c->window(), "convertButton"))
            return nullptr;
        return QTest::qWaitFor([&] { return gate.held(); }, 10000) ? c : nullptr;
    }
    // The sheet the work shows on its window (none for a copy of CD tracks).
    static QDialog* sheetOf(Work what, QWidget* w) {
        // (The burn's processing sheet has the conversion sheet's name too.)
        if (what == Work::Conversion) {
            QDialog* up = tvx::appkit::currentSheet(w);
            return up && up->objectName() == "PSWindow" && up->isVisible() ? up : nullptr;
        }
        if (what == Work::Mp3Encoding) return tvx::test::shownSheet(w, "encoderProgressWindow");
        return nullptr;
    }
    // The work ended as it would have: every track copied and Burn back; the conversion's or the
    // encoding's file written and its success said.
    bool workEnded(Work what, LayoutWindow* c) {
        QWidget* w = c->window();
        if (what == Work::TrackCopy) {
            const bool done = QTest::qWaitFor(
                [&] {
                    AudioLayoutModel* m = tvx::test::audioModel(w);
                    return m && m->runningCopies() == 0 && !m->anyBusyTrack() && copied() == 2;
                },
                10000);
            return done &&
                   QTest::qWaitFor(
                       [&] { return find<QPushButton>(w, "layoutBurnOptionsButton")->isEnabled(); }, 5000);
        }
        const bool said = QTest::qWaitFor([&] { return sheetKey(w) == "Audio Convert Success"; }, 20000);
        tvx::test::closeSheets(w);
        return said && !c->busy() && QDir(copies()).entryList(QDir::Files).size() == 1;
    }

  private slots:
    void initTestCase() {
        if (!tvx::test::shOk("command -v sox")) QSKIP("sox is needed for the fixtures");
        dir_ = std::make_unique<tvx::test::TempFolder>();
        dir_->write("t.txt", "t");
        QVERIFY(
            tvx::test::shOk("sox -n -r 44100 -c 2 -b 16 " + path("t1.wav") + " synth 3 sine 440 vol 0.5"));
        QVERIFY(
            tvx::test::shOk("sox -n -r 44100 -c 2 -b 16 " + path("t2.wav") + " synth 2 sine 660 vol 0.5"));
    }
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        tvx::gui::setBoolDefault(TVXAcceptMP3OnlyKey, false);
        launch();
    }
    void cleanup() {
        AudioLayoutModel::setServicesForTests({});
        AudioConvertCommand::setPanelAnswerer({});
        AudioConvertCommand::setConverterForTests({});
        tvx::gui::Mp3EncoderWindowController::setWriteForTests({});
        tvx::appkit::setPanelAnswerer({});
        for (auto* d : DocumentController::shared().documents())
            if (!d->windowControllers().isEmpty())
                tvx::test::closeSheets(d->windowControllers().first()->window());
        tvx::test::quitMachine(app_, machine_);
    }

    // Text typed and not confirmed, each way out: the ways that write write it, the ways that close
    // ask first and their Save writes it. A sheet up keeps the window's own keys (Save, Save As,
    // Ctrl+W) and close box from it: the sheet stays with what was typed.
    void typedTextAgainstEveryWayOut_data() {
        QTest::addColumn<int>("editor");
        QTest::addColumn<int>("way");
        for (int e = 0; e < int(editors().size()); ++e)
            for (const WayName& w : kWays)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(editors()[e].what, w.name)))
                    << e << int(w.way);
    }
    void typedTextAgainstEveryWayOut() {
        QFETCH(int, editor);
        QFETCH(int, way);
        const Editor& e = editors()[std::size_t(editor)];
        const Way how = Way(way);
        static int n = 0;
        const QString ext = DocumentController::shared().typeNamed(QString::fromUtf8(e.kind))
                                ? DocumentController::shared().typeNamed(QString::fromUtf8(e.kind))->extension
                                : QString();
        const QString file = path(QStringLiteral("layout-%1.%2").arg(++n).arg(ext));
        LayoutWindow* c = savedWindow(e.kind, e.content, file);
        QVERIFY(c);
        QPointer<QMainWindow> w = c->window();
        QVERIFY(!w->isWindowModified());
        QPointer<QWidget> focus = e.typeIn(c);
        QVERIFY(focus);
        QCOMPARE(w->isWindowModified(), e.marksAtOnce);
        const QString typed = static_cast<QLineEdit*>(focus.data())->text();

        LayoutWindow* other = how == Way::QuitSeveral ? otherWindow() : nullptr;
        if (how == Way::QuitSeveral) QVERIFY(other);
        QPointer<QMainWindow> otherW = other ? other->window() : nullptr;
        const QString savedAs = path(QStringLiteral("saved-as-%1.%2").arg(n).arg(ext));
        if (how == Way::SaveAs) answer_ = savedAs;
        // Quit with two windows is asked for in the other one, in front.
        QWidget* keys =
            other ? (other->window()->focusWidget() ? other->window()->focusWidget() : other->window())
                  : focus.data();
        press(keys, w, how);
        // A sheet keeps the window's own keys from it: Save, Save As and Ctrl+W typed into the sheet
        // leave it up with what was typed.
        const bool windowKey = how == Way::Save || how == Way::SaveAs || how == Way::CtrlW;
        if (e.sheet && windowKey) {
            QVERIFY2(focus && focus->isVisible(), "the sheet stays");
            QCOMPARE(static_cast<QLineEdit*>(focus.data())->text(), typed);
            QVERIFY(w->isVisible());
            QVERIFY(!QFile::exists(savedAs));
            return;
        }
        switch (how) {
            case Way::Save:
            case Way::SaveAs:
                QVERIFY2(!c->document()->isDocumentEdited(), "saved");
                QVERIFY(!w->isWindowModified());
                break;
            case Way::CloseBox:
            case Way::CtrlW:
                QVERIFY(answer(w, true));
                QTRY_VERIFY(!w || !w->isVisible());
                break;
            case Way::CtrlQ:
                QVERIFY(answer(w, true));
                QTRY_VERIFY(Application::shared().hasTerminated());
                break;
            case Way::QuitSeveral:
                // Each window asks on itself, in the order they were opened.
                QVERIFY(answer(w, true));
                QVERIFY(answer(otherW, false));
                QTRY_VERIFY(Application::shared().hasTerminated());
                break;
        }
        Application::shared().reset();
        LayoutWindow* again = reopen(how == Way::SaveAs ? savedAs : file);
        QVERIFY(again);
        QVERIFY2(e.holds(again), "the file holds what was typed");
    }

    // Work running in a window, each way out. Save and Save As write the layout while a copy of
    // CD tracks goes on; a close asks first, and its Cancel leaves the copy running to its end.
    // A conversion and an MP3 encoding show their sheet, which keeps the window's own keys; a close
    // or a quit is refused by an alert shown at once on that sheet, saying the window works. In
    // every row the work then ends as it would have, and every window stays open.
    void workRunningAgainstEveryWayOut_data() {
        QTest::addColumn<int>("work");
        QTest::addColumn<int>("way");
        const std::pair<Work, const char*> works[] = {{Work::TrackCopy, "copy of CD tracks"},
                                                      {Work::Conversion, "conversion"},
                                                      {Work::Mp3Encoding, "MP3 encoding"}};
        for (const auto& [work, name] : works)
            for (const WayName& w : kWays)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, w.name)))
                    << int(work) << int(w.way);
    }
    void workRunningAgainstEveryWayOut() {
        QFETCH(int, work);
        QFETCH(int, way);
        const Work what = Work(work);
        const Way how = Way(way);
        Gate gate;
        auto releaseAtEnd = qScopeGuard([&] { gate.release(); });
        LayoutWindow* c = startWork(what, gate);
        QVERIFY(c);
        QPointer<QMainWindow> w = c->window();
        QVERIFY(c->busy());
        LayoutWindow* other = how == Way::QuitSeveral ? otherWindow() : nullptr;
        if (how == Way::QuitSeveral) QVERIFY(other);
        QPointer<QMainWindow> otherW = other ? other->window() : nullptr;
        if (!other) front(sheetOf(what, w) ? static_cast<QWidget*>(sheetOf(what, w)) : w.data());
        const QString file = path(QStringLiteral("busy-%1-%2.tvxa").arg(work).arg(way));
        answer_ = file;
        QWidget* keys =
            QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QVERIFY(keys);
        press(keys, w, how);
        const bool sheetUp = what != Work::TrackCopy;
        const bool windowKey = how == Way::Save || how == Way::SaveAs || how == Way::CtrlW;
        QVERIFY2(w && w->isVisible(), "the window stays");
        QVERIFY2(gate.held(), "the work goes on");
        if (sheetUp && windowKey) {
            // The sheet keeps the window's keys: nothing is written, nothing closes.
            QVERIFY(!QFile::exists(file));
            QVERIFY(sheetOf(what, w) && sheetOf(what, w)->isVisible());
        } else if (how == Way::Save || how == Way::SaveAs) {
            QTRY_VERIFY(QFile::exists(file));
            QVERIFY(!c->document()->isDocumentEdited());
        } else if (!sheetUp && (how == Way::CloseBox || how == Way::CtrlW)) {
            // The copy is not stopped by a question: its Cancel leaves it running.
            QTRY_COMPARE(sheetKey(w), QString("Save Changes Message"));
            QVERIFY(gate.held());
            tvx::test::pressEscape(tvx::test::alertOn(w));
            QTRY_VERIFY(!tvx::appkit::currentSheet(w));
        } else {
            // Refused at once, on the window or on the sheet in front of it: the alert says the
            // window works.
            const auto refusal = [&]() -> QWidget* {
                if (sheetKey(w) == "Busy Window Message") return w.data();
                QDialog* sheet = sheetOf(what, w);
                return sheet && sheetKey(sheet) == "Busy Window Message" ? sheet : nullptr;
            };
            QWidget* on = nullptr;
            QTRY_VERIFY((on = refusal()));
            if (how == Way::CtrlQ && sheetUp)
                QVERIFY(shotWithSheets(
                    w, {sheetOf(what, w), tvx::test::alertOn(on)},
                    what == Work::Conversion ? "refusal-on-conversion" : "refusal-on-encoding"));
            QVERIFY(tvx::test::alertOn(on)->text().contains(w->windowTitle().remove("[*]")));
            QVERIFY(!Application::shared().hasTerminated());
            tvx::test::pressEscape(tvx::test::alertOn(on));
            QTRY_VERIFY(!tvx::appkit::currentSheet(on));
        }
        if (otherW) QVERIFY(otherW->isVisible());
        // The work ends as it would have.
        gate.release();
        QVERIFY(workEnded(what, c));
        QVERIFY(w && w->isVisible());
    }

    // A close during a copy of CD tracks that goes ahead (Don't Save) stops the copy after the
    // track in hand, and says so on the window until the window goes; the alert's Cancel, Escape or
    // close box take the close back: the copy goes on with the tracks left, and Burn comes back.
    void aCloseDuringACopyStopsItOnlyWhenItHappens() {
        for (const char* end : {"goes", "Cancel", "Escape", "close box"}) {
            Gate gate;
            auto releaseAtEnd = qScopeGuard([&] { gate.release(); });
            LayoutWindow* c = startWork(Work::TrackCopy, gate);
            QVERIFY2(c, end);
            QPointer<QMainWindow> w = c->window();
            // At the window's smallest the alert still lies on it, whole.
            w->resize(w->minimumSize());
            QTRY_COMPARE(w->size(), w->minimumSize());
            QTest::keySequence(w, QKeySequence::Close);
            QVERIFY2(answer(w, false), end);
            QTRY_COMPARE(sheetKey(w), QString("Closing After Copy Message"));
            auto* alert = tvx::test::alertOn(w);
            QVERIFY(alert->text().contains(w->windowTitle().remove("[*]")));
            QVERIFY(QTest::qWaitForWindowExposed(alert));
            const QStringList faults = tvx::test::sheetFaults(w, alert);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            QVERIFY(shotWithSheets(w, {alert}, "least-closing-after-copy"));
            QVERIFY(w->isVisible());
            if (QByteArray(end) == "goes") {
                gate.release();
                QTRY_VERIFY(!w || !w->isVisible());
                QCOMPARE(copied(), 1);  // the track in hand, no other
                continue;
            }
            if (QByteArray(end) == "Cancel")
                QVERIFY(click(alert->buttons().front()));
            else if (QByteArray(end) == "Escape")
                tvx::test::pressEscape(alert);
            else
                tvx::test::closeFrame(alert);
            QTRY_VERIFY(!tvx::appkit::currentSheet(w));
            gate.release();
            QVERIFY2(workEnded(Work::TrackCopy, c), end);
            QVERIFY(w->isVisible());
            w->setWindowModified(false);
            c->document()->setDocumentEdited(false);
            c->document()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The conversion's sheet stops the run by its Cancel, by Escape and by its close box alike: no
    // conversion goes on without its sheet, and the window is free to close again.
    void theConversionSheetStopsTheRunHoweverItEnds() {
        for (const char* end : {"Cancel", "Escape", "close box"}) {
            Gate gate;
            auto releaseAtEnd = qScopeGuard([&] { gate.release(); });
            LayoutWindow* c = startWork(Work::Conversion, gate);
            QVERIFY2(c, end);
            QDialog* sheet = sheetOf(Work::Conversion, c->window());
            QVERIFY2(sheet, end);
            if (QByteArray(end) == "Cancel")
                QVERIFY(click(sheet, "PSImageCancelButton"));
            else if (QByteArray(end) == "Escape")
                tvx::test::pressEscape(sheet);
            else
                tvx::test::closeFrame(sheet);
            QTRY_VERIFY2(!c->busy(), end);  // the worker saw the cancel and ended
            QVERIFY(!sheetOf(Work::Conversion, c->window()));
            QVERIFY(!tvx::appkit::currentSheet(c->window()));  // a cancel ends silently
            QCOMPARE(copied(), 0);
            c->document()->setDocumentEdited(false);
            c->document()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Save As of a new layout: the window is named after the file, and so is the disc where it
    // follows the document; the file holds that name and nothing of "Untitled" (every string and
    // byte value read by Python's plistlib), and opened again the disc has it.
    void saveAsOfANewLayoutNamesTheDiscInTheFile_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("disc");  // the layout has a disc label (a data tree)
        QTest::newRow("Data") << "Data CD" << true;
        QTest::newRow("Audio") << "Audio CD" << false;
        QTest::newRow("Mixed Mode") << "Mixed CD" << true;
        QTest::newRow("MP3") << "MP3 CD" << true;
        QTest::newRow("CD Extra") << "CD Extra" << true;
    }
    void saveAsOfANewLayoutNamesTheDiscInTheFile() {
        if (!tvx::test::shOk("command -v python3")) QSKIP("python3 reads the file back");
        QFETCH(QString, type);
        QFETCH(bool, disc);
        LayoutWindow* c = tvx::test::openUntitled(type.toUtf8().constData());
        QVERIFY(c);
        const QString untitled = c->document()->displayName();
        QVERIFY(untitled.startsWith("Untitled"));
        const auto label = [](LayoutWindow* w) {
            return outline(w) ? outline(w)->model()->index(0, 0).data().toString() : QString();
        };
        if (disc) QCOMPARE(label(c), untitled);
        const QString ext = DocumentController::shared().typeNamed(type)->extension;
        answer_ = path("Travel Songs." + ext);
        front(c->window());
        QTest::keyClick(c->window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QFile::exists(answer_));
        QVERIFY(c->window()->windowTitle().contains("Travel Songs"));
        if (disc) QCOMPARE(label(c), QString("Travel Songs"));
        // Every string and byte value of the file, one a line.
        QProcess python;
        python.start("python3", {"-c", R"(import plistlib, sys
def walk(v):
    if isinstance(v, dict): [walk(x) for x in v.values()]
    elif isinstance(v, list): [walk(x) for x in v]
    elif isinstance(v, bytes): print(v.decode("latin-1"))
    else: print(v)
walk(plistlib.load(open(sys.argv[1], "rb"))))",
                                 answer_});
        QVERIFY(python.waitForFinished(60000) && python.exitCode() == 0);
        const QString values = QString::fromLatin1(python.readAllStandardOutput());
        QVERIFY2(!values.contains("Untitled"), qPrintable(values.left(400)));
        if (disc) QVERIFY2(values.contains("Travel Songs"), qPrintable(values.left(400)));
        LayoutWindow* again = reopen(answer_);
        QVERIFY(again);
        if (disc) QCOMPARE(label(again), QString("Travel Songs"));
    }

    // The window shows itself changed while the CD-Text sheet's texts differ from the layout's: at
    // the first key, no longer once the text is typed back, and after the sheet's end as the
    // layout then is (OK keeps the text; Cancel, Escape and the close box put it back).
    void theCDTextSheetShowsTheWindowChangedWhileItsTextsDiffer() {
        for (const char* end : {"OK", "Cancel", "Escape", "close box", "Cancel, changed before"}) {
            LayoutWindow* c =
                savedWindow("Audio CD", "t1.wav", path(QStringLiteral("marks-%1.tvxa").arg(end)));
            QVERIFY2(c, end);
            QMainWindow* w = c->window();
            const bool before = QByteArray(end).endsWith("changed before");
            if (before) QVERIFY(typeInto(c, "audioTitleField", "Earlier"));
            QCOMPARE(w->isWindowModified(), before);
            QPointer<QDialog> sheet = tvx::test::openCDText(w, 0);
            QVERIFY2(sheet, end);
            auto* title = find<QLineEdit>(sheet, "CDTTrackTitleField");
            QVERIFY(title->text().isEmpty());
            QTest::keyClick(title, Qt::Key_X);
            QVERIFY2(w->isWindowModified(), end);
            QTest::keyClick(title, Qt::Key_Backspace);
            QCOMPARE(w->isWindowModified(), before);
            // The disc's texts count as well.
            QVERIFY(tvx::test::clickTab(find<QTabWidget>(sheet, "CDTTabView"), "DiscTab"));
            QTest::keyClicks(find<QLineEdit>(sheet, "CDTDiscPerformerField"), "Band");
            QVERIFY2(w->isWindowModified(), end);
            if (QByteArray(end) == "OK")
                QVERIFY(click(sheet, "CDTOKButton"));
            else if (QByteArray(end) == "Escape")
                tvx::test::pressEscape(sheet);
            else if (QByteArray(end) == "close box")
                tvx::test::closeFrame(sheet);
            else
                QVERIFY(click(sheet, "CDTCancelButton"));
            QTRY_VERIFY(!sheet || !sheet->isVisible());
            const bool kept = QByteArray(end) == "OK";
            QCOMPARE(w->isWindowModified(), kept || before);
            QCOMPARE(c->document()->isDocumentEdited(), kept || before);
            c->document()->setDocumentEdited(false);
            c->document()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The disc copy window takes no typed text (its source, destination and options are chosen
    // from pop-ups, switches and panels), so it has no row in the table above; a field added to it
    // belongs there.
    void theCopyWindowHoldsNoTypedText() {
        LayoutWindow* c = tvx::test::openUntitled("CD Copy");
        QVERIFY(c);
        QStringList fields;
        for (QLineEdit* f : c->window()->findChildren<QLineEdit*>())
            if (tvx::test::isControl(f) && !f->isReadOnly()) fields << f->objectName();
        QVERIFY2(fields.isEmpty(), qPrintable(fields.join(", ")));
    }

    // A Quit cancelled at a window's save question leaves every window open, with its changes,
    // also those a Don't Save was answered for before.
    void aQuitCancelledAtAQuestionLeavesEveryWindowOpen() {
        LayoutWindow* first = savedWindow("Audio CD", "t1.wav", path("first.tvxa"));
        QVERIFY(first);
        QVERIFY(typeInto(first, "audioTitleField", "Changed"));
        LayoutWindow* second = otherWindow();
        QVERIFY(second);
        QPointer<QMainWindow> a = first->window(), b = second->window();
        QTest::keyClick(b, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(answer(a, false));  // Don't Save
        QTRY_COMPARE(sheetKey(b), QString("Save Changes Message"));
        tvx::test::pressEscape(tvx::test::alertOn(b));  // Cancel
        QTRY_VERIFY(!tvx::appkit::currentSheet(b));
        QVERIFY(!Application::shared().hasTerminated());
        QVERIFY(a && a->isVisible() && b && b->isVisible());
        QVERIFY(a->isWindowModified() && b->isWindowModified());
        QCOMPARE(find<QLineEdit>(a, "audioTitleField")->text(), QString("Changed"));
        QCOMPARE(DocumentController::shared().documents().size(), 2);
    }
};

TVX_QTEST_MAIN(WaysOutTest)
#include "WaysOutTest.moc"
