// One instance per user: the election, the hand-over of files from a later launch, and what the
// primary refuses (a runtime folder that is not private, peers of another user, broken frames).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#include "platform/appkit/InstanceFrame.h"
#include "platform/appkit/SingleInstance.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::SingleInstance;
using Role = SingleInstance::Role;

namespace {

// Sends raw bytes as a second launch would and answers whether an acknowledgement came back. The
// socket is named through a descriptor of its folder, whose path may be too long for a socket.
bool sendRaw(const QString& folder, const QByteArray& bytes) {
    bool acked = false;
    std::atomic<bool> done{false};
    std::thread t([&] {
        const int dir = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        QLocalSocket s;
        s.connectToServer(QStringLiteral("/proc/self/fd/%1/instance.sock").arg(dir));
        if (s.waitForConnected(2000)) {
            s.write(bytes);
            s.waitForBytesWritten(2000);
            acked = s.waitForReadyRead(1500) && s.bytesAvailable() > 0;
        }
        if (dir >= 0) ::close(dir);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
    return acked;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
    QString folder_;

    // Runs a second launch's hand-over on its own thread while this thread serves the primary.
    bool handOverFromThread(const QStringList& paths, const QString& cwd, int timeoutMs,
                            QString* error = nullptr) {
        bool ok = false;
        QString err;
        std::atomic<bool> done{false};
        std::thread t([&] {
            SingleInstance second(folder_);
            if (second.elect() == Role::Secondary) ok = second.handOver(paths, cwd, timeoutMs, &err);
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        t.join();
        if (error) *error = err;
        return ok;
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        static int n = 0;
        folder_ = QDir::tempPath() + QStringLiteral("/tvx-si-%1-%2").arg(::getpid()).arg(++n);
        // A folder whose socket's path is longer than a socket address holds (107 bytes).
        if (QTest::currentDataTag() == QByteArrayLiteral("long path")) folder_ += "-" + QString(110, 'x');
    }
    void cleanup() { QDir(folder_).removeRecursively(); }

    void aLaterLaunchHandsItsFilesToThePrimary_data() {
        // The runtime folder's path: init() makes it by the row's name.
        QTest::addColumn<QString>("folder");
        QTest::newRow("short path") << QString();
        QTest::newRow("long path") << QString();
    }
    void aLaterLaunchHandsItsFilesToThePrimary() {
        SingleInstance primary(folder_);
        QCOMPARE(primary.elect(), Role::Primary);
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder_).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QSignalSpy received(&primary, &SingleInstance::filesReceived);
        QVERIFY(handOverFromThread({"b.tvxd", "/abs/c d.kcd", "../up/e.tvxa"}, "/work/here", 5000));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(),
                 QStringList({"/work/here/b.tvxd", "/abs/c d.kcd", "/work/up/e.tvxa"}));
        // A launch without files asks the primary to raise its windows.
        QVERIFY(handOverFromThread({}, "/", 5000));
        QTRY_COMPARE(received.size(), 2);
        QVERIFY(received.at(1).at(0).toStringList().isEmpty());
    }

    void aStaleSocketAndADeadPrimaryLeaveTheNextLaunchPrimary() {
        QVERIFY(QDir().mkpath(folder_));
        QFile::setPermissions(folder_,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const pid_t child = ::fork();
        if (child == 0) {
            SingleInstance dying(folder_);
            const bool primary = dying.takeLock() == Role::Primary;
            QFile f(folder_ + "/instance.sock");  // left behind as a killed primary leaves it
            f.open(QIODevice::WriteOnly);
            f.close();
            if (primary) ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(QFile::exists(folder_ + "/instance.sock"));
        SingleInstance next(folder_);
        QCOMPARE(next.elect(), Role::Primary);
        QSignalSpy received(&next, &SingleInstance::filesReceived);
        QVERIFY(handOverFromThread({"/x.tvxd"}, "/", 5000));
        QTRY_COMPARE(received.size(), 1);
    }

    void aPrimaryThatDoesNotListenIsReportedNotWaitedForever() {
        SingleInstance holder(folder_);
        QCOMPARE(holder.takeLock(), Role::Primary);  // holds the lock, never listens
        QString error;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!handOverFromThread({"/x.tvxd"}, "/", 400, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(clock.elapsed() < 5000);
    }

    void brokenFramesAndForeignPeersAreDropped() {
        SingleInstance primary(folder_);
        QCOMPARE(primary.elect(), Role::Primary);
        QSignalSpy received(&primary, &SingleInstance::filesReceived);
        const std::string good = tvx::appkit::encodeInstanceFrame({"/a.tvxd"});
        QVERIFY(sendRaw(folder_, QByteArray::fromStdString(good)));
        QTRY_COMPARE(received.size(), 1);
        const QByteArray bad[] = {
            QByteArray("GET / HTTP/1.0\r\n\r\n"),
            QByteArray::fromStdString(tvx::appkit::encodeInstanceFrame({"relative.tvxd"})),
            QByteArray::fromStdString(tvx::appkit::encodeInstanceFrame(std::vector<std::string>(257, "/a"))),
        };
        for (const QByteArray& b : bad) QVERIFY(!sendRaw(folder_, b));
        // A peer of another user: the primary expects a uid that is not ours.
        primary.setExpectedPeerUid(::getuid() + 1);
        QVERIFY(!sendRaw(folder_, QByteArray::fromStdString(good)));
        QTest::qWait(50);
        QCOMPARE(received.size(), 1);
    }

    void aRuntimeFolderThatIsNotPrivateTurnsTheGuardOff() {
        const QString target = folder_ + "-target";
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(target, folder_));
        QCOMPARE(SingleInstance(folder_).elect(), Role::Off);
        QFile::remove(folder_);
        QDir(target).removeRecursively();

        QVERIFY(QDir().mkpath(folder_));
        ::chmod(QFile::encodeName(folder_).constData(), 0750);
        QCOMPARE(SingleInstance(folder_).elect(), Role::Off);
        if (::getuid() == 0) {
            ::chmod(QFile::encodeName(folder_).constData(), 0700);
            QCOMPARE(::chown(QFile::encodeName(folder_).constData(), 65534, 65534), 0);
            QCOMPARE(SingleInstance(folder_).elect(), Role::Off);
        } else {
            qInfo("a folder of another owner needs root to make; that case is skipped");
        }
    }
};

TVX_QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
