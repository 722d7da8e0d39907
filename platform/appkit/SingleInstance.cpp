/*
 * Lets one process per runtime folder act as the running instance and receive file paths from
 * later launches. elect() settles the role with a file lock, and the primary then listens on a
 * socket in the same folder. A secondary calls handOver(), which sends one frame and waits for a
 * single byte in reply. On the primary's side accept() checks the peer, readFrom() gathers its
 * bytes in buffers_ until the frame is complete, and filesReceived carries the paths on.
 */
#include "platform/appkit/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>

#include "platform/appkit/InstanceFrame.h"
#include "platform/core/Log.h"

namespace tvx::appkit {

namespace {
// Counted from the moment of accepting; bytes that trickle in do not extend it.
constexpr int kPeerTimeoutMs = 5000;
}

SingleInstance::SingleInstance(QString runtimeFolder, QObject* parent)
    : QObject(parent),
      folder_(runtimeFolder.isEmpty() ? defaultRuntimeFolder() : std::move(runtimeFolder)),
      expectedUid_(::getuid()) {}

// Only a primary has a server_, so a leaving secondary does not remove the primary's socket. The
// socket goes before the lock is released, otherwise it could be the next primary's socket that is
// removed.
SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
        QFile::remove(folder_ + "/instance.sock");
    }
    if (lockFd_ >= 0) ::close(lockFd_);
    if (folderFd_ >= 0) ::close(folderFd_);  // after the server, which may name the socket through it
}

QString SingleInstance::socketPath() const {
    // A socket's path holds at most 107 bytes. A longer one (a long TMPDIR) is named through this
    // process's descriptor of the folder, which the kernel follows to the same place.
    const QString path = folder_ + "/instance.sock";
    // Strictly less, because the terminating NUL must fit as well.
    if (QFile::encodeName(path).size() < static_cast<qsizetype>(sizeof(sockaddr_un{}.sun_path)) ||
        folderFd_ < 0)
        return path;
    return QStringLiteral("/proc/self/fd/%1/instance.sock").arg(folderFd_);
}

QString SingleInstance::defaultRuntimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/')) return QString::fromLocal8Bit(xdg) + "/torvanex";
    return QDir::tempPath() + QStringLiteral("/torvanex-%1").arg(::getuid());
}

bool SingleInstance::folderIsSafe() {
    const QByteArray path = QFile::encodeName(folder_);
    // An existing folder is fine here, as the checks below judge it either way.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a link, so a link in the folder's place fails S_ISDIR. Any group or
    // other permission fails too: 0750 & 077 is 050.
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

SingleInstance::Role SingleInstance::elect() {
    if (takeLock() == Role::Primary) listen();
    return role_;
}

SingleInstance::Role SingleInstance::takeLock() {
    if (!folderIsSafe()) {
        logf(LogLevel::Warn, "single instance: %s is not a private folder of ours; running without the guard",
             qPrintable(folder_));
        return role_ = Role::Off;
    }
    // Opened before the lock is tried, so a secondary has the descriptor too when handOver() needs
    // the short form of the socket's path.
    folderFd_ = ::open(QFile::encodeName(folder_).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const QByteArray lockPath = QFile::encodeName(folder_ + "/instance.lock");
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        logf(LogLevel::Warn, "single instance: cannot open %s; running without the guard",
             lockPath.constData());
        return role_ = Role::Off;
    }
    // The kernel drops the lock when its holder ends, even by a crash, so the lock file can stay
    // on disk and its mere presence means nothing.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return role_ = Role::Secondary;
    }
    return role_ = Role::Primary;
}

// Requires the lock: without it, removing the old socket could cut off a live primary.
void SingleInstance::listen() {
    if (role_ != Role::Primary || server_) return;
    const QString sock = socketPath();
    QFile::remove(folder_ + "/instance.sock");  // a dead primary's socket
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // On failure the role stays Primary, so later launches still become secondaries and their
    // handOver() times out.
    if (!server_->listen(sock)) {
        logf(LogLevel::Warn, "single instance: cannot listen on %s/instance.sock: %s", qPrintable(folder_),
             qPrintable(server_->errorString()));
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::accept() {
    // One signal may stand for several waiting connections.
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        struct ucred cred {};
        socklen_t len = sizeof cred;
        // The kernel supplies the peer's user id, so it does not depend on anything the peer
        // sends.
        if (::getsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) !=
                0 ||
            cred.uid != expectedUid_) {
            logf(LogLevel::Warn, "single instance: refused a peer of another user");
            s->abort();
            s->deleteLater();
            continue;
        }
        connect(s, &QLocalSocket::readyRead, this, [this, s] { readFrom(s); });
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QObject::destroyed, this, [this, s] { buffers_.remove(s); });
        // With the socket as context, the timer dies with it and cannot touch a deleted object.
        QTimer::singleShot(kPeerTimeoutMs, s, [s] { s->abort(); });
        // Bytes may have come before readyRead was connected. With none there, the parser answers
        // NeedMore and nothing happens.
        readFrom(s);
    }
}

void SingleInstance::readFrom(QLocalSocket* s) {
    QByteArray& buffer = buffers_[s];
    // Reading stops one byte over the cap, which is enough for the parser to answer Bad and bounds
    // what a peer can make us store.
    buffer += s->read(static_cast<qint64>(kFrameMaxBytes) + 1 - buffer.size());
    std::vector<std::string> paths;
    const auto r = parseInstanceFrame(reinterpret_cast<const std::uint8_t*>(buffer.constData()),
                                      static_cast<std::size_t>(buffer.size()), &paths);
    if (r == FrameParse::NeedMore) return;
    // From here on `buffer` refers to a removed entry and must not be used; `paths` holds its own
    // copies.
    buffers_.remove(s);
    if (r == FrameParse::Bad) {
        logf(LogLevel::Warn, "single instance: dropped a malformed hand-over");
        s->abort();
        return;
    }
    QStringList list;
    for (const auto& p : paths) list << QString::fromStdString(p);
    s->write("\x01", 1);  // queued: the files open on our own time
    s->flush();
    s->disconnectFromServer();
    // The list is empty when the other launch named no files.
    emit filesReceived(list);
}

// True means the primary took the frame and replied, not that the files were opened. One deadline
// covers connecting, sending and waiting.
bool SingleInstance::handOver(const QStringList& paths, const QString& workingFolder, int timeoutMs,
                              QString* error) {
    std::vector<std::string> absolute;
    const QDir base(workingFolder);
    // The primary has its own working folder, so relative names are resolved here: "a/../b" from
    // "/tmp" is sent as "/tmp/b".
    for (const QString& p : paths)
        absolute.push_back(QDir::cleanPath(base.absoluteFilePath(p)).toStdString());
    const std::string frame = encodeInstanceFrame(absolute);
    if (frame.size() > kFrameMaxBytes || absolute.size() > kFrameMaxPaths) {
        if (error) *error = QStringLiteral("too many files for one hand-over");
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        // Qt reads a timeout of -1 as no limit, so the value is kept at 1 ms or more.
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) break;
        if (deadline.hasExpired()) {
            if (error) *error = QStringLiteral("the running Torvane X does not answer");
            return false;
        }
        QThread::msleep(100);  // a primary that holds the lock but does not listen yet
    }
    socket.write(frame.data(), static_cast<qint64>(frame.size()));
    while (socket.bytesToWrite() > 0 && !deadline.hasExpired())
        socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    while (socket.bytesAvailable() < 1 && !deadline.hasExpired())
        if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) break;
    // A primary that refuses the frame closes the connection without the byte, which ends up here
    // as well.
    if (socket.bytesAvailable() < 1) {
        if (error) *error = QStringLiteral("the running Torvane X does not answer");
        return false;
    }
    return true;
}

}  // namespace tvx::appkit
