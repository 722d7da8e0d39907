#include "menutools/forcequit/ForceQuitWindow.h"

#include <unistd.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "platform/toolbox/PropertyList.h"

namespace forcequit {

namespace {

enum Role { kPid = Qt::UserRole, kStartTime, kOfSession };

}  // namespace

QString Text(const char* key) {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        QFile file(QStringLiteral(":/forcequit/ForceQuit.strings"));
        if (!file.open(QIODevice::ReadOnly)) return t;
        const QByteArray bytes = file.readAll();
        if (auto plist = tb::parsePlistXml(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
            if (plist->isDict())
                for (const auto& [k, v] : plist->asDict())
                    if (v.isString()) t[k] = v.asString();
        return t;
    }();
    const auto it = table.find(key);
    return QString::fromStdString(it == table.end() ? std::string(key) : it->second);
}

ForceQuitWindow::ForceQuitWindow(int graceMilliseconds, QWidget* parent)
    : QDialog(parent), grace_(new QTimer(this)), graceMs_(graceMilliseconds) {
    setWindowTitle(Text("WindowTitle"));
    setObjectName(QStringLiteral("forceQuitWindow"));
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(Text("Explanation"));
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("applications"));
    list_->setAccessibleName(QStringLiteral("Applications"));
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox;
    forceQuit_ = buttons->addButton(Text("ForceQuit"), QDialogButtonBox::AcceptRole);
    forceQuit_->setObjectName(QStringLiteral("forceQuit"));
    forceQuit_->setDefault(true);
    QPushButton* cancel = buttons->addButton(Text("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(buttons);
    connect(forceQuit_, &QPushButton::clicked, this, &ForceQuitWindow::forceQuitSelected);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click chooses too. (Return reaches the default button: the list passes it on even
    // after activating the item, so taking activation as well would ask twice.)
    connect(list_, &QListWidget::itemDoubleClicked, this, &ForceQuitWindow::forceQuitSelected);
    connect(list_, &QListWidget::currentRowChanged, this,
            [this](int row) { forceQuit_->setEnabled(row >= 0 && !ending_); });
    grace_->setSingleShot(true);
    resize(420, 320);
    refresh();
}

ForceQuitWindow::~ForceQuitWindow() = default;

void ForceQuitWindow::refresh() {
    const pid_t selected = list_->currentItem() ? pid_t(list_->currentItem()->data(kPid).toInt()) : 0;
    list_->clear();
    for (const auto& app : tvx::desktop::RunningDesktopApplications()) {
        if (app.pid == ::getpid()) continue;  // this window: Cancel ends it
        auto* item = new QListWidgetItem(QString::fromStdString(app.name), list_);
        item->setToolTip(QString::fromStdString(app.title));
        item->setData(kPid, int(app.pid));
        item->setData(kStartTime, QVariant::fromValue<qulonglong>(app.startTime));
        item->setData(kOfSession, app.ofSession);
        if (app.pid == selected) list_->setCurrentItem(item);
    }
    if (list_->count() == 0) {
        auto* none = new QListWidgetItem(Text("NoApplications"), list_);
        none->setFlags(Qt::NoItemFlags);
    } else if (!list_->currentItem()) {
        list_->setCurrentRow(0);
    }
    forceQuit_->setEnabled(list_->currentItem() && (list_->currentItem()->flags() & Qt::ItemIsEnabled) &&
                           !ending_);
}

bool ForceQuitWindow::ask(const QString& title, const QString& message, bool forceIsDefault) {
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("forceQuitConfirmation"));
    box.setInformativeText(message);
    QPushButton* force = box.addButton(Text("ForceQuit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(Text("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(forceIsDefault ? force : cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == force;
}

void ForceQuitWindow::forceQuitSelected() {
    QListWidgetItem* item = list_->currentItem();
    if (!item || !(item->flags() & Qt::ItemIsEnabled) || ending_) return;
    const QString name = item->text();
    if (item->data(kOfSession).toBool() &&
        !ask(Text("SessionTitle").arg(name), Text("SessionMessage").arg(name), false))
        return;
    ending_ = std::make_unique<tvx::desktop::EndingProcess>(pid_t(item->data(kPid).toInt()),
                                                            item->data(kStartTime).toULongLong());
    using Status = tvx::desktop::EndingProcess::Status;
    const Status status = ending_->terminate();
    if (status == Status::Sent) {
        waitForEnd(name, false);
        return;
    }
    ending_.reset();
    if (status == Status::NotPermitted)
        QMessageBox::warning(this, Text("NotPermittedTitle").arg(name), Text("NotPermittedMessage"));
    refresh();
}

// Until the process ends (its pidfd becomes readable); after the grace period, once, whether to
// force it.
void ForceQuitWindow::waitForEnd(const QString& name, bool killed) {
    forceQuit_->setEnabled(false);
    endWatch_ = std::make_unique<QSocketNotifier>(ending_->fd(), QSocketNotifier::Read);
    auto done = [this] {
        grace_->stop();
        grace_->disconnect();
        endWatch_.reset();
        ending_.reset();
        refresh();
    };
    connect(endWatch_.get(), &QSocketNotifier::activated, this, done);
    if (killed) return;
    grace_->disconnect();
    connect(grace_, &QTimer::timeout, this, [this, name, done] {
        if (!ending_ || ending_->ended()) return done();
        if (!ask(Text("StubbornTitle").arg(name), Text("StubbornMessage"), true)) return done();
        if (!ending_ || ending_->ended()) return done();
        if (ending_->kill() != tvx::desktop::EndingProcess::Status::Sent) return done();
        waitForEnd(name, true);
    });
    grace_->start(graceMs_);
}

}  // namespace forcequit
