#include "platform/appkit/prefhost/PaneHost.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QStackedLayout>
#include <algorithm>
#include <cstdio>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/TrustedOpen.h"

namespace tvx::appkit {

std::unique_ptr<PreferencePane> loadPreferencePane(const std::string& bundlePath, std::string* error) {
    auto fail = [error](std::string why) -> std::unique_ptr<PreferencePane> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    tb::BundleRef bundle = tb::Bundle::open(bundlePath);
    if (!bundle) return fail(bundlePath + " is no bundle");
    const std::string* executable = bundle->info().findString("CFBundleExecutable");
    const std::string* factoryName = bundle->info().findString(kPaneFactoryKey);
    if (!executable || executable->empty() || !factoryName)
        return fail(bundlePath + " names no executable or factory");
    // A pane is code run inside this program: it passes the checks modules and plug-ins pass.
    std::string reason;
    void* image = tb::LoadTrustedBundleExecutable(bundlePath, *executable, &reason);
    if (!image) return fail("the pane " + bundlePath + " is refused: " + reason);
    auto factory = reinterpret_cast<PaneFactory>(::dlsym(image, factoryName->c_str()));
    if (!factory) return fail("the pane has no " + *factoryName);
    std::unique_ptr<PreferencePane> pane(factory(bundle->path().c_str()));
    if (!pane) return fail("the pane's factory made nothing");
    return pane;
}

std::vector<std::string> installedPreferencePanes() {
    std::vector<std::string> out;
    std::vector<std::string> folders;
    for (auto domain : {tb::FolderDomain::User, tb::FolderDomain::Local, tb::FolderDomain::System}) {
        std::string folder;
        if (tb::FindFolder(domain, tb::kPreferencePanesFolderType, false, &folder) != kPlatformOK) continue;
        // The System domain is the Local one when the suite is installed in /usr/local.
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);
        const QDir dir(QString::fromStdString(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*.prefPane")}, QDir::Dirs, QDir::Name)) {
            const std::string path = dir.filePath(name).toStdString();
            std::string reason;
            if (!preferencePaneTrusted(path, &reason)) {
                std::fprintf(stderr, "preferences: pane %s skipped: %s\n", path.c_str(), reason.c_str());
                continue;
            }
            out.push_back(path);
        }
    }
    return out;
}

bool preferencePaneTrusted(const std::string& bundlePath, std::string* reason) {
    tb::BundleRef bundle = tb::Bundle::open(bundlePath);
    const std::string* executable = bundle ? bundle->info().findString("CFBundleExecutable") : nullptr;
    if (!executable || executable->empty()) {
        if (reason) *reason = "its Info.plist names no executable";
        return false;
    }
    const int fd = tb::OpenTrustedBundleFile(bundlePath, {"Contents", "Linux"}, *executable, reason);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

PaneHostWindow::PaneHostWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("preferencesWindow"));
    setWindowTitle(QStringLiteral("Preferences"));
    stack_ = new QStackedLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("paneList"));
    stack_->addWidget(list_);
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { showPane(item->data(Qt::UserRole).toString().toStdString()); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && current_) current_->applicationDidBecomeActive();
    });
}

PaneHostWindow::~PaneHostWindow() {
    // The views belong to this window and go with it; the panes after them.
    current_ = nullptr;
    for (auto& l : loaded_)
        if (l.view) l.view->setParent(nullptr), delete l.view;
}

bool PaneHostWindow::showPane(const std::string& bundlePath, std::string* error) {
    auto it =
        std::find_if(loaded_.begin(), loaded_.end(), [&](const Loaded& l) { return l.path == bundlePath; });
    if (it == loaded_.end()) {
        Loaded l;
        l.path = bundlePath;
        l.pane = loadPreferencePane(bundlePath, error);
        if (!l.pane) return false;
        l.view = l.pane->loadMainView();
        if (!l.view) {
            if (error) *error = "the pane made no view";
            return false;
        }
        stack_->addWidget(l.view);
        l.pane->mainViewDidLoad();
        loaded_.push_back(std::move(l));
        it = loaded_.end() - 1;
    }
    current_ = it->pane.get();
    setWindowTitle(QString::fromStdString(tb::LSCopyDisplayNameForPath(bundlePath)));
    current_->willSelect();
    stack_->setCurrentWidget(it->view);
    return true;
}

void PaneHostWindow::showList() {
    list_->clear();
    for (const std::string& path : installedPreferencePanes()) {
        auto* item = new QListWidgetItem(QString::fromStdString(tb::LSCopyDisplayNameForPath(path)), list_);
        item->setData(Qt::UserRole, QString::fromStdString(path));
    }
    current_ = nullptr;
    setWindowTitle(QStringLiteral("Preferences"));
    stack_->setCurrentWidget(list_);
}

}  // namespace tvx::appkit
