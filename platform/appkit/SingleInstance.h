// One instance per user. The first launch becomes the primary: it holds an exclusive flock on
// "instance.lock" in a private runtime folder (so a dead primary's lock is gone at once) and listens
// on "instance.sock". A later launch finds the lock taken and hands its files to the primary in one
// frame (InstanceFrame.h), waits for the one-byte acknowledgement and exits.
//
// The runtime folder is $XDG_RUNTIME_DIR/torvanex (else torvanex-<uid> in the temporary folder),
// made 0700 and checked with lstat: a directory, not a link, ours, no group or other bits. When it
// fails the checks the guard is off for the run. The primary accepts frames only from peers of its
// own uid (SO_PEERCRED).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace tvx::appkit {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role { Primary, Secondary, Off };

    // `runtimeFolder` empty: the default folder above.
    explicit SingleInstance(QString runtimeFolder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultRuntimeFolder();

    // Takes the lock (primary: starts listening) or finds it taken. Call once.
    Role elect();
    // The two halves of elect(): the lock needs no application object; listening does.
    Role takeLock();
    void listen();
    Role role() const { return role_; }
    const QString& folder() const { return folder_; }

    // Secondary: sends `paths` (relative ones resolved against `workingFolder`) and waits for the
    // acknowledgement. Connecting is retried while a starting primary has not yet listened.
    bool handOver(const QStringList& paths, const QString& workingFolder, int timeoutMs, QString* error);

    // The uid a peer must have (tests change it to see a foreign peer refused).
    void setExpectedPeerUid(unsigned uid) { expectedUid_ = uid; }

  signals:
    // Paths a later launch handed over, in its order; an empty list asks to raise the windows.
    void filesReceived(const QStringList& paths);

  private:
    bool folderIsSafe();
    // Where the socket is listened on and connected to: in the folder, by a short name when needed.
    QString socketPath() const;
    void accept();
    void readFrom(QLocalSocket* socket);

    QString folder_;
    Role role_ = Role::Off;
    int lockFd_ = -1;
    int folderFd_ = -1;  // the runtime folder, opened once it was found safe
    unsigned expectedUid_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> buffers_;
};

}  // namespace tvx::appkit
