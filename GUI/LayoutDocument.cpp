#include "GUI/LayoutDocument.h"

#include <QVBoxLayout>

#include "platform/appkit/MainMenu.h"
#include "platform/appkit/Strings.h"
#include "platform/prefs/PlistFile.h"

namespace tvx::gui {

QByteArray emptyLayoutRecord() {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "Signature", plist_new_string(kLayoutSignature));
    const std::string xml = prefs::xmlBytes(root);
    plist_free(root);
    return QByteArray(xml.data(), static_cast<qsizetype>(xml.size()));
}

void installWindowMenu(QMainWindow* window) {
    appkit::MainMenu::shared().install(window);
}

LayoutWinCtlr::LayoutWinCtlr(const char* titleKey) : titleKey_(titleKey) {}

QMainWindow* LayoutWinCtlr::makeWindow() {
    auto* w = new QMainWindow;
    w->setObjectName(QStringLiteral("layoutWindow"));
    auto* central = new QWidget(w);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(32, 32, 32, 32);
    auto* heading = new QLabel(appkit::guiMsg(titleKey_), central);
    heading->setObjectName(QStringLiteral("layoutHeading"));
    QFont hf = heading->font();
    hf.setPointSize(hf.pointSize() + 6);
    hf.setBold(true);
    heading->setFont(hf);
    heading->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(heading);
    note_ = new QLabel(appkit::guiMsg("Layout Placeholder Text"), central);
    note_->setObjectName(QStringLiteral("placeholderNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignCenter);
    layout->addWidget(note_);
    layout->addStretch();
    w->setCentralWidget(central);
    w->resize(640, 420);
    installWindowMenu(w);
    return w;
}

void LayoutWinCtlr::windowDidLoad() {
    if (record_) loadLayout(*record_);
}

void LayoutWinCtlr::loadLayout(const QByteArray& record) {
    record_ = record;
}

QByteArray LayoutWinCtlr::saveLayout() {
    return record_ ? *record_ : emptyLayoutRecord();
}

QString LayoutWinCtlr::windowTitleForDocumentDisplayName(const QString& name) const {
    return appkit::formatString(appkit::guiMsg("Window Title Format"), {appkit::guiMsg(titleKey_), name});
}

bool LayoutDocument::loadData(const QByteArray& bytes, const QString&) {
    layoutFile_ = bytes;
    return true;
}

std::optional<QByteArray> LayoutDocument::dataOfType(const QString&) {
    if (windowControllers().isEmpty()) return std::nullopt;
    auto* c = static_cast<LayoutWinCtlr*>(windowControllers().first());
    layoutFile_ = c->saveLayout();
    return layoutFile_;
}

void LayoutDocument::makeWindowControllers() {
    LayoutWinCtlr* c = makeController();
    if (layoutFile_) c->setLayoutFile(layoutFile_);
    prepareController(c);
    addWindowController(c);
}

}  // namespace tvx::gui
