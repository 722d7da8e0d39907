/*
 * Builds and drives a preference pane with two tabs, one for the customised menu shortcuts of an
 * application and one for the excluded applications. loadMainView creates the widgets and has to
 * run before mainViewDidLoad, which sets the checkboxes from the preferences and refreshes the
 * predefined list, and before willSelect, which fills the tables. Each table is rebuilt from a
 * vector, scArray or ieList, in the same order, so a selected row number is also an index into the
 * vector. Questions to the user are sheets whose answer arrives later in a separate method, which
 * edits the domain and reads the table again.
 */
#include "menutools/pane/KeystavePref.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <ctime>

#include "menutools/pane/ApplicationPanel.h"
#include "menutools/pane/ExcludeListSync.h"
#include "menutools/pane/KSLickableTableView.h"
#include "menutools/pane/KeystaveKeys.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/RichTextViewer.h"
#include "platform/appkit/RtfReader.h"
#include "platform/appkit/SystemFonts.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/LaunchServices.h"

using tb::Plist;

namespace {

constexpr int kTutorialOfferDelayMs = 3000;
constexpr int kAboutScrollIntervalMs = 50;
// Carries the comment text from buildIEList to NameAndCommentDelegate, apart from the display
// role, which holds the name.
constexpr int kCommentRole = Qt::UserRole + 1;
// Set on header items to give a column an identifier that does not depend on its translated title.
constexpr int kColumnIdentifierRole = Qt::UserRole + 2;
const QColor kGray(128, 128, 128);

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Returns what follows the last slash: "/Applications/Foo.app" gives "Foo.app". A path that ends
// in a slash gives an empty string, and rebuildPopup skips a record left without a name.
std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The icon of an item at 16 x 16: a bundle's own (named in its Info.plist), else the desktop's.
QIcon iconForPath(const std::string& path) {
    if (path.empty()) return {};
    if (tb::BundleRef b = tb::hasBundleExtension(path) ? tb::Bundle::open(path) : nullptr) {
        if (const std::string* file = b->info().findString("CFBundleIconFile")) {
            const QString res = qs(b->resourcesPath()) + QLatin1Char('/') + qs(*file);
            // The icon name may come without its extension, so it is tried as written, then with
            // .png and .tiff; the first that loads wins. If none loads, control falls through to
            // the desktop's icon below.
            for (const QString& candidate :
                 {res, res + QStringLiteral(".png"), res + QStringLiteral(".tiff")}) {
                QPixmap p(candidate);
                if (!p.isNull())
                    return QIcon(p.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
        }
    }
    static QFileIconProvider provider;
    return QIcon(provider.icon(QFileInfo(qs(path))).pixmap(16, 16));
}

// A table text in the small system font; gray when asked.
QStandardItem* smallItem(const QString& text, bool bold, bool gray = false) {
    // The item has no owner until a model takes it through appendRow.
    auto* item = new QStandardItem(text);
    item->setFont(tvx::appkit::smallSystemFont(bold));
    if (gray) item->setForeground(kGray);
    item->setEditable(false);
    return item;
}

// The exclude list's name cell: the name, and below it the comment in the small system font, gray.
class NameAndCommentDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The style gets a copy of the option with the text blanked, so it draws the background
        // and the selection without the name; both lines of text are then drawn by hand on top.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString name = o.text;
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
        const bool selected = option.state & QStyle::State_Selected;
        QRect r = option.rect.adjusted(4, 1, -4, -1);
        // The same painter goes on to draw other cells, so the font and pen changed here are put
        // back at the end.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : option.palette.color(QPalette::Text));
        const int nameHeight = QFontMetrics(option.font).height();
        painter->drawText(QRect(r.left(), r.top(), r.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          name);
        const QFont small = tvx::appkit::smallSystemFont();
        painter->setFont(small);
        // The comment gives up its gray on a selected row, where it would stand out poorly against
        // the highlight.
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : kGray);
        // The comment gets what the name leaves over: a 34-pixel row keeps 32 after the insets,
        // and a name 17 high leaves 15.
        painter->drawText(QRect(r.left(), r.top() + nameHeight, r.width(), r.height() - nameHeight),
                          Qt::AlignLeft | Qt::AlignTop, index.data(kCommentRole).toString());
        painter->restore();
    }
};

}  // namespace

// No widget exists until loadMainView. bundle_ may be null when the path cannot be opened, so the
// methods that use it test it first.
KeystavePref::KeystavePref(const std::string& bundlePath)
    : PreferencePane(bundlePath),
      bundle_(tb::Bundle::open(bundlePath)),
      prefs_(CFPreferencesWrapper_Keystave::preferencesWithApplication(kKeystaveDomain)) {
    setObjectName(QStringLiteral("KeystavePref"));
}

KeystavePref::~KeystavePref() {
    // The observer's callback captures this, so it must be unregistered before the object goes
    // away. A pane whose mainViewDidLoad did not run has nothing to remove.
    if (refreshObserver_) tb::bus::RemoveDistributedObserver(refreshObserver_);
}

QString KeystavePref::localized(const char* key) const {
    // The keys are the English texts themselves, so without a bundle the pane still shows readable
    // labels. They are decoded as UTF-8 because some hold characters such as the ellipsis.
    return bundle_ ? qs(bundle_->localizedString(key)) : QString::fromUtf8(key);
}

namespace {

// Fills each "%@" of a table text with the next argument, in one pass (an argument holding "%@"
// stays as it is).
QString fillFormat(const QString& format, const QStringList& args) {
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('@')) {
            // A placeholder beyond the last argument becomes empty text: "%@ and %@" with the
            // single argument "A" gives "A and ". A percent sign without an @ after it is copied
            // as it stands.
            out += next < args.size() ? args[next++] : QString();
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

QPushButton* button(QWidget* parent, const QString& title, const char* name) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

KSLickableTableView* table(QWidget* parent, const char* name, QStandardItemModel* model) {
    auto* t = new KSLickableTableView(parent);
    t->setObjectName(QString::fromLatin1(name));
    // The view does not take ownership of the model; the pane is the parent of both models. This
    // call also creates the selection model that loadMainView connects to afterwards.
    t->setModel(model);
    return t;
}

}  // namespace

// Builds the widgets on the first call and returns the same view on later ones, so the connections
// below are made once. The checkboxes get their stored state in mainViewDidLoad, not here.
QWidget* KeystavePref::loadMainView() {
    if (view_) return view_;
    view_ = new QWidget;
    view_->setObjectName(QStringLiteral("KeystavePane"));
    // Puts a pointer to this object on the widget, so the pane can be reached from its view.
    view_->setProperty("paneController", QVariant::fromValue<QObject*>(this));
    auto* outer = new QVBoxLayout(view_);

    auto* top = new QHBoxLayout;
    enabledCheckbox = new QCheckBox(localized("Enable Keystave"), view_);
    enabledCheckbox->setObjectName(QStringLiteral("enabledCheckbox"));
    tutButton = button(view_, localized("Tutorial…"), "tutButton");
    auto* aboutButton = button(view_, localized("About…"), "aboutButton");
    auto* helpButton = button(view_, localized("Read Me"), "helpButton");
    top->addWidget(enabledCheckbox);
    top->addStretch(1);
    top->addWidget(tutButton);
    top->addWidget(aboutButton);
    top->addWidget(helpButton);
    outer->addLayout(top);

    auto* tabs = new QTabWidget(view_);
    tabs->setObjectName(QStringLiteral("tabs"));
    outer->addWidget(tabs);

    // Shortcuts.
    auto* shortcuts = new QWidget(tabs);
    auto* sc = new QVBoxLayout(shortcuts);
    auto* popupRow = new QHBoxLayout;
    scPopup = new QComboBox(shortcuts);
    scPopup->setObjectName(QStringLiteral("scPopup"));
    scPopup->setMinimumWidth(220);
    scRemoveAppButton = button(shortcuts, localized("Remove All…"), "scRemoveAppButton");
    popupRow->addWidget(new QLabel(localized("Application:"), shortcuts));
    popupRow->addWidget(scPopup);
    popupRow->addStretch(1);
    popupRow->addWidget(scRemoveAppButton);
    sc->addLayout(popupRow);
    // The column order must match the order in which reloadSCTable appends the items of a row.
    scModel_ = new QStandardItemModel(0, 3, this);
    const char* scHeaders[] = {"Menu Item", "Shortcut", "Original Shortcut"};
    for (int c = 0; c < 3; ++c) {
        auto* h = new QStandardItem(localized(scHeaders[c]));
        h->setData(QString::number(c), kColumnIdentifierRole);
        scModel_->setHorizontalHeaderItem(c, h);
    }
    scTable = table(shortcuts, "scTable", scModel_);
    scTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    scTable->setColumnWidth(1, 120);
    scTable->setColumnWidth(2, 120);
    sc->addWidget(scTable);
    auto* restoreRow = new QHBoxLayout;
    scRestoreButton = button(shortcuts, localized("Restore Original"), "scRestoreButton");
    restoreRow->addStretch(1);
    restoreRow->addWidget(scRestoreButton);
    sc->addLayout(restoreRow);
    tabs->addTab(shortcuts, localized("Shortcuts"));

    // Exclude list.
    auto* exclude = new QWidget(tabs);
    auto* ie = new QVBoxLayout(exclude);
    ie->addWidget(new QLabel(localized("Keystave leaves these applications alone:"), exclude));
    ieModel_ = new QStandardItemModel(0, 2, this);
    const char* ieIdentifiers[] = {"13", "14"};
    for (int c = 0; c < 2; ++c) {
        auto* h = new QStandardItem(c == 0 ? QString() : localized("Application"));
        h->setData(QString::fromLatin1(ieIdentifiers[c]), kColumnIdentifierRole);
        ieModel_->setHorizontalHeaderItem(c, h);
    }
    ieListTable = table(exclude, "ieListTable", ieModel_);
    // Taller than the default row of 16, to fit the comment under the name.
    ieListTable->setRowMetrics(32, 2);
    ieListTable->setIconSize(QSize(16, 16));
    ieListTable->setColumnWidth(0, 24);
    ieListTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // A view does not own its delegate, so the table is made its parent to have it deleted along
    // with the table.
    ieListTable->setItemDelegateForColumn(1, new NameAndCommentDelegate(ieListTable));
    ie->addWidget(ieListTable);
    auto* ieButtons = new QHBoxLayout;
    auto* ieAddButton = button(exclude, localized("Add…"), "ieAddButton");
    ieRemoveButton = button(exclude, localized("Remove"), "ieRemoveButton");
    ieButtons->addWidget(ieAddButton);
    ieButtons->addWidget(ieRemoveButton);
    ieButtons->addStretch(1);
    ie->addLayout(ieButtons);
    ieHideCheckbox_ = new QCheckBox(localized("Hide predefined applications"), exclude);
    ieHideCheckbox_->setObjectName(QStringLiteral("ieHideCheckbox"));
    ieInternetCheckbox_ = new QCheckBox(localized("Update the predefined list over the internet"), exclude);
    ieInternetCheckbox_->setObjectName(QStringLiteral("ieInternetCheckbox"));
    ie->addWidget(ieHideCheckbox_);
    ie->addWidget(ieInternetCheckbox_);
    tabs->addTab(exclude, localized("Exclude List"));

    scrollTimer = new QTimer(this);
    scrollTimer->setObjectName(QStringLiteral("scrollTimer"));
    scrollTimer->setInterval(kAboutScrollIntervalMs);
    connect(scrollTimer, &QTimer::timeout, this, &KeystavePref::scrollAboutText);
    // rebuildPopup starts this timer when no application is configured. It is single-shot, so one
    // start leads to one sheet, three seconds later.
    tutorialOfferTimer = new QTimer(this);
    tutorialOfferTimer->setObjectName(QStringLiteral("tutorialOfferTimer"));
    tutorialOfferTimer->setSingleShot(true);
    tutorialOfferTimer->setInterval(kTutorialOfferDelayMs);
    connect(tutorialOfferTimer, &QTimer::timeout, this, &KeystavePref::showTutorialSheet);

    // clicked is sent for the user's action but not for setChecked, so filling the boxes in
    // mainViewDidLoad does not write the preferences back.
    connect(enabledCheckbox, &QCheckBox::clicked, this, &KeystavePref::doOptionsCheckboxes);
    connect(tutButton, &QPushButton::clicked, this, &KeystavePref::doTutorial);
    connect(aboutButton, &QPushButton::clicked, this, &KeystavePref::doAbout);
    connect(helpButton, &QPushButton::clicked, this, &KeystavePref::doHelp);
    // activated is likewise sent for a user's choice and not when code changes the index, which is
    // why the callers of rebuildPopup call doPopup themselves.
    connect(scPopup, &QComboBox::activated, this, &KeystavePref::doPopup);
    connect(scRemoveAppButton, &QPushButton::clicked, this, &KeystavePref::doRemoveApp);
    connect(scRestoreButton, &QPushButton::clicked, this, &KeystavePref::doRestoreOriginal);
    // The connection belongs to the selection model that setModel created; giving the table
    // another model would leave this handler on the old one.
    connect(scTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { scRestoreButton->setEnabled(scTable->selectionModel()->hasSelection()); });
    connect(ieAddButton, &QPushButton::clicked, this, &KeystavePref::ieAddApp);
    connect(ieRemoveButton, &QPushButton::clicked, this, &KeystavePref::ieRemoveApp);
    connect(ieHideCheckbox_, &QCheckBox::clicked, this, &KeystavePref::ieHideCheckbox);
    connect(ieInternetCheckbox_, &QCheckBox::clicked, this, &KeystavePref::ieInternetCheckbox);
    connect(ieListTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const auto rows = ieListTable->selectionModel()->selectedRows();
        bool removable = false;
        // buildIEList replaces ieList before it clears the model's rows, so a selection change
        // sent in between can carry a row number past the end of the new vector. Entries marked
        // "Hardcoded" are predefined and cannot be removed by hand.
        if (!rows.isEmpty() && rows.first().row() < static_cast<int>(ieList.size()))
            removable = !ieList[static_cast<std::size_t>(rows.first().row())]
                             .findBoolean("Hardcoded")
                             .value_or(false);
        ieRemoveButton->setEnabled(removable);
    });
    // Nothing is selected in the new tables and no selection signal has been sent yet, so the
    // initial state is set by hand.
    scRestoreButton->setEnabled(false);
    ieRemoveButton->setEnabled(false);
    view_->setMinimumSize(640, 460);
    return view_;
}

void KeystavePref::mainViewDidLoad() {
    // Keeps the token that the destructor needs. The notification reloads the popup and the
    // shortcut table, but not the exclude list.
    refreshObserver_ = tb::bus::AddDistributedObserver(
        std::string(kKeystaveRefreshNotification), std::nullopt,
        [this](const tb::bus::DistributedNotification&) { keystaveUpdate(); });
    const bool disabled = prefs_->boolForKey(kKeystaveDisabledKey);
    enabledCheckbox->setChecked(!disabled);
    tutButton->setEnabled(!disabled);
    // A stored wish not to see the tutorial sheet counts as having asked already, which keeps
    // rebuildPopup from starting the offer timer.
    askedAboutTutorial = prefs_->boolForKey(kKeystaveDontShowTutorialKey);
    ieHideCheckbox_->setChecked(prefs_->boolForKey(kKeystaveHidePredefinedKey));
    // Without an address there is nothing to update from: the box says so instead of offering it.
    const bool canUpdate = !excludeListURL(*prefs_).empty();
    ieInternetCheckbox_->setEnabled(canUpdate);
    // The key stores the refusal, so the box shows its inverse. Without an address the box stays
    // unticked whatever the key says.
    ieInternetCheckbox_->setChecked(canUpdate && !prefs_->boolForKey(kKeystaveNoInternetSyncKey));
    ieInternetCheckbox_->setToolTip(
        canUpdate ? QString() : localized("This copy of Keystave has no address to update the list from."));
    const std::string resource =
        bundle_ ? bundle_->resourcePath("HardcodedExcludeList", "plist") : std::string();
    // This call is synchronous, so a download that is due can hold up the pane for as long as the
    // fetch limit of 10 seconds. The merged entries become visible when buildIEList next reads the
    // domain.
    loadExcludeList(*prefs_, resource, static_cast<std::int64_t>(std::time(nullptr)));
}

// The popup has to be filled before doPopup, which loads the shortcuts of the popup's current
// item. buildIEList depends on the checkbox state and the merged list that mainViewDidLoad left
// behind.
void KeystavePref::willSelect() {
    buildIEList();
    rebuildPopup();
    doPopup();
}

// Rebuilds the popup from the domain and keeps the user's choice. The choice is found again by ID,
// because an application added or removed elsewhere shifts the indexes; if the ID is gone, the
// popup stays on its first item.
void KeystavePref::applicationDidBecomeActive() {
    const ApplicationID chosen = selectedApplication();
    rebuildPopup();
    for (int i = 0; i < scPopup->count(); ++i) {
        const QVariant id = scPopup->itemData(i);
        if (!chosen.isNull() && id.isValid() && id.toString().toStdString() == chosen.str()) {
            scPopup->setCurrentIndex(i);
            break;
        }
    }
    doPopup();
}

void KeystavePref::keystaveUpdate() {
    applicationDidBecomeActive();
}

// The window that sheets are attached to; null until the view has been created.
QWidget* KeystavePref::paneWindow() const {
    return view_ ? view_->window() : nullptr;
}

// Returns a null ID when the popup does not exist yet, is empty or shows the placeholder, which
// carries no data. doPopup and doRemoveApp test for that.
ApplicationID KeystavePref::selectedApplication() const {
    const QVariant id = scPopup ? scPopup->currentData() : QVariant();
    if (!id.isValid()) return {};
    return ApplicationID(id.toString().toStdString());
}

// Collects name, icon and ID first, sorts them, and then refills the popup. A record without a
// path, an ID or a usable name is left out, since it could be neither shown nor looked up.
void KeystavePref::rebuildPopup() {
    struct Entry {
        QString name;
        QIcon icon;
        QString id;
    };
    std::vector<Entry> entries;
    for (const Plist& record : AppPrefsCopyConfiguredApps(prefs_->identifier())) {
        const std::string* path = record.findString("Path");
        const std::string* id = record.findString("ID");
        if (!path || !id) continue;
        std::string name = tb::LSCopyDisplayNameForPath(*path);
        if (name.empty()) name = lastComponent(*path);
        if (name.empty()) continue;
        entries.push_back({qs(name), iconForPath(*path), qs(*id)});
    }
    // Names are compared without regard to case. The sort is stable, so applications of the same
    // name keep the order of the domain and do not swap places on a rebuild.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    scPopup->clear();
    for (const Entry& e : entries) scPopup->addItem(e.icon, e.name, e.id);
    if (!entries.empty()) {
        scRemoveAppButton->setEnabled(true);
        return;
    }
    // Added without item data, which is how selectedApplication tells this placeholder from a real
    // application.
    scPopup->addItem(localized("No Applications Configured"));
    scRemoveAppButton->setEnabled(false);
    if (!askedAboutTutorial && !prefs_->boolForKey(kKeystaveDisabledKey)) {
        // Set before the timer starts, so that further rebuilds during the delay, or after the
        // sheet was answered, do not offer the tutorial again from this pane object.
        askedAboutTutorial = true;
        tutorialOfferTimer->start();
    }
}

void KeystavePref::doPopup() {
    // Emptied first, so the placeholder leaves an empty table rather than the rows of the
    // application shown before.
    scArray.clear();
    const ApplicationID id = selectedApplication();
    if (!id.isNull()) scArray = buildSCArray(prefs_->identifier(), id);
    reloadSCTable();
    // The rebuilt rows start unselected; the button is brought in line here whether or not the
    // rebuild sent a selection signal.
    scRestoreButton->setEnabled(scTable->selectionModel()->hasSelection());
}

void KeystavePref::reloadSCTable() {
    scModel_->removeRows(0, scModel_->rowCount());
    const QString none = localized("None");
    for (const ShortcutTableRow& row : scArray) {
        QList<QStandardItem*> items;
        items << smallItem(row.title ? qs(*row.title) : QStringLiteral("n/a"), true);
        // The first round makes the current shortcut and the second the original one, filling
        // columns 1 and 2. Missing modifiers count as 0, and an empty shortcut text is shown as a
        // gray "None".
        for (bool original : {false, true}) {
            const auto& text = original ? row.originalTranslatedKey : row.translatedKey;
            const std::int64_t mods = (original ? row.originalModifiers : row.modifiers).value_or(0);
            const std::string shown = shortcutString(text, mods);
            items << (shown.empty() ? smallItem(none, false, true) : smallItem(qs(shown), false));
        }
        scModel_->appendRow(items);
    }
}

void KeystavePref::doRestoreOriginal() {
    const auto rows = scTable->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // The row and a clashing one, if there is one, are captured before the question is asked. A
    // refresh notification can rebuild the table while the sheet is open, so the answer must not
    // depend on the selection at that time.
    const RestoreContext context = beginRestore(selectedApplication(), scArray, rows.first().row());
    // An empty key is taken to mean there is nothing to restore, and no sheet appears.
    if (context.row.key.empty()) return;
    auto* box = new QMessageBox(paneWindow());
    box->setObjectName(QStringLiteral("restoreSheet"));
    // Menu titles come from other applications; as plain text, markup in them is shown literally
    // instead of being rendered.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(localized("Restore Original Shortcut"));
    box->setText(localized("Restore Original Shortcut"));
    const QString title = qs(context.row.title.value_or(""));
    if (context.clash) {
        box->setIcon(QMessageBox::Critical);
        // The arguments are filled in order: the item being restored, then the item that loses its
        // shortcut. A translation has to name them in that same order.
        box->setInformativeText(fillFormat(
            localized(
                "Are you sure you want to restore the original keyboard shortcut for \"%@\"? Doing so will "
                "remove the shortcut from \"%@\" as it uses the same shortcut key as the original shortcut "
                "for "
                "this item."),
            {title, qs(context.clash->title.value_or(""))}));
    } else {
        box->setIcon(QMessageBox::Information);
        box->setInformativeText(fillFormat(
            localized("Are you sure you want to restore the original keyboard shortcut for \"%@\"?"),
            {title}));
    }
    QPushButton* restore = box->addButton(localized("Restore"), QMessageBox::AcceptRole);
    box->addButton(localized("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(restore);
    // The context is captured by value, because the local one is gone by the time the user
    // answers. Any button other than Restore is reported as 0.
    connect(box, &QMessageBox::buttonClicked, this, [this, restore, context](QAbstractButton* clicked) {
        restoreSheetDidEnd(clicked == restore ? 1 : 0, context);
    });
    tvx::appkit::presentSheet(paneWindow(), box);
}

void KeystavePref::restoreSheetDidEnd(int returnCode, const RestoreContext& context) {
    if (returnCode != 1) return;
    // The edit below addresses the domain by its identifier and not through prefs_, so the wrapper
    // is synchronised first.
    prefs_->synchronize();
    restoreOriginal(prefs_->identifier(), context);
    doPopup();
}

void KeystavePref::doRemoveApp() {
    // The application is fixed before the sheet opens, since a refresh notification can rebuild
    // the popup in the meantime.
    RemoveContext context{selectedApplication()};
    if (context.application.isNull()) return;
    auto* box = new QMessageBox(paneWindow());
    box->setObjectName(QStringLiteral("removeSheet"));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Critical);
    box->setWindowTitle(localized("Remove All Shortcuts"));
    box->setText(localized("Remove All Shortcuts"));
    box->setInformativeText(fillFormat(localized("Are you sure you want to remove all customized shortcuts "
                                                 "for \"%@\"? This action cannot be undone."),
                                       {scPopup->currentText()}));
    QPushButton* proceed = box->addButton(localized("Proceed"), QMessageBox::AcceptRole);
    box->addButton(localized("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(proceed);
    connect(box, &QMessageBox::buttonClicked, this, [this, proceed, context](QAbstractButton* clicked) {
        removeSheetDidEnd(clicked == proceed ? 1 : 0, context);
    });
    tvx::appkit::presentSheet(paneWindow(), box);
}

void KeystavePref::removeSheetDidEnd(int returnCode, const RemoveContext& context) {
    if (returnCode != 1) return;
    prefs_->synchronize();
    AppPrefsRemoveApp(prefs_->identifier(), context.application);
    // The popup comes first: if this was the last configured application, it changes to the
    // placeholder, and doPopup then clears the table to match.
    rebuildPopup();
    doPopup();
}

void KeystavePref::doOptionsCheckboxes() {
    // sender() is null when the method is called directly, and such a call goes through; a signal
    // from another object is ignored.
    if (sender() && sender() != enabledCheckbox) return;
    const bool on = enabledCheckbox->isChecked();
    // The box says enabled while the key says disabled, so the value is inverted, as it is when
    // mainViewDidLoad reads it.
    prefs_->setBool(!on, kKeystaveDisabledKey);
    tutButton->setEnabled(on);
    prefs_->synchronize();
}

// Asks whether to start the tutorial. Each button carries a tag, 0 to decline and 1 to start,
// which becomes the argument of doTutorialSheet, so one handler serves both.
void KeystavePref::showTutorialSheet() {
    auto* panel = new QDialog(paneWindow());
    panel->setObjectName(QStringLiteral("tutPanel"));
    auto* layout = new QVBoxLayout(panel);
    auto* text =
        new QLabel(localized("Would you like a short tutorial on how to change the keyboard shortcuts of "
                             "menu items?"),
                   panel);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* dontShow = new QCheckBox(localized("Don't show this again"), panel);
    dontShow->setObjectName(QStringLiteral("tutDontShowCheckbox"));
    layout->addWidget(dontShow);
    auto* buttons = new QHBoxLayout;
    auto* decline = button(panel, localized("Not Now"), "tutDeclineButton");
    auto* start = button(panel, localized("Start Tutorial"), "tutStartButton");
    decline->setProperty("tag", 0);
    start->setProperty("tag", 1);
    start->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(decline);
    buttons->addWidget(start);
    layout->addLayout(buttons);
    for (QPushButton* b : {decline, start})
        connect(b, &QPushButton::clicked, this, [this, b] { doTutorialSheet(b->property("tag").toInt()); });
    // doTutorialSheet reads the panel and the checkbox through these members, so they are set
    // before the sheet can be answered.
    tutPanel = panel;
    tutDontShowCheckbox = dontShow;
    tvx::appkit::presentSheet(paneWindow(), panel);
}

void KeystavePref::doTutorialSheet(int tag) {
    // Read before the panel is closed, because the checkbox is a child of the panel and may go
    // away with it.
    const bool dontShow = tutDontShowCheckbox && tutDontShowCheckbox->isChecked();
    if (tutPanel) tutPanel->done(tag);
    // The wish is stored whichever button was pressed, so a user can start the tutorial and still
    // decline later offers.
    if (dontShow) {
        prefs_->setBool(true, kKeystaveDontShowTutorialKey);
        prefs_->synchronize();
    }
    if (tag != 0) doTutorial();
}

// Opens the tutorial application shipped inside the pane's bundle, for both the Tutorial button
// and the offer sheet. Shortcuts customised for it in an earlier run are removed first, so the new
// run does not begin with them already changed. If it cannot be read as a bundle, that removal is
// skipped and the launch is still tried.
void KeystavePref::doTutorial() {
    if (!bundle_) return;
    const std::string path = bundle_->resourcePath("KeystaveTutorial", "app");
    if (path.empty()) return;
    if (tb::BundleRef tutorial = tb::Bundle::open(path))
        AppPrefsRemoveApp(prefs_->identifier(), AppPrefsGetBundleIDWithPath(tutorial, path));
    tb::LSOpenItem(path, tb::kLSLaunchDontAddToRecents);
}

void KeystavePref::doHelp() {
    if (!bundle_) return;
    const std::string path = bundle_->resourcePath("Keystave Read Me", "rtfd");
    if (!path.empty()) tvx::appkit::openRichTextViewer(qs(path));
}

// Builds a new sheet on each call and lets its text scroll by itself. Without a bundle, or without
// the text in it, the sheet still opens with an empty field.
void KeystavePref::doAbout() {
    auto* sheet = new QDialog(paneWindow());
    sheet->setObjectName(QStringLiteral("aboutSheet"));
    auto* layout = new QVBoxLayout(sheet);
    auto* text = new QTextBrowser(sheet);
    text->setObjectName(QStringLiteral("aboutTextField"));
    text->setFixedSize(380, 220);
    // The bar is hidden, but its range and value still drive scrollAboutText.
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(text);
    auto* close = button(sheet, localized("OK"), "aboutCloseButton");
    close->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &KeystavePref::doSheetDismiss);
    if (bundle_) {
        const std::string about = bundle_->resourcePath("About", "rtfd");
        if (!about.empty()) tvx::appkit::readRtfFile(qs(about), text->document());
    }
    text->verticalScrollBar()->setValue(0);
    // The running position is kept as a member because scrollAboutText advances it from one tick
    // to the next; each new sheet starts at the top.
    pos = 0;
    aboutSheet = sheet;
    aboutTextField = text;
    tvx::appkit::presentSheet(paneWindow(), sheet);
    // One step every 50 ms makes about 20 pixels a second.
    scrollTimer->start();
}

void KeystavePref::scrollAboutText() {
    if (!aboutTextField) return;
    QScrollBar* bar = aboutTextField->verticalScrollBar();
    // A limit of 0 means it is not known yet: the range is read again on each tick until the bar
    // has one, and then kept.
    if (scrollLimit_ == 0) scrollLimit_ = static_cast<float>(bar->maximum());
    const bool option = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    // The position wraps at both ends. With a limit of 100 it runs 98, 99, 0, because 100 <= 99 +
    // 1; with the Alt (Option) key held it runs 2, 1, 100, because 1 - 1 <= 0.
    if (option)
        pos = pos - 1 <= 0 ? scrollLimit_ : pos - 1;
    else
        pos = scrollLimit_ <= pos + 1 ? 0 : pos + 1;
    bar->setValue(static_cast<int>(pos));
}

void KeystavePref::doSheetDismiss() {
    if (aboutSheet) aboutSheet->done(1);
    scrollTimer->stop();
}

// ---- Exclude list ----

void KeystavePref::buildIEList() {
    // A domain without an exclude list is treated as having an empty one.
    ieList = AppPrefsCopyExcludeList(prefs_->identifier()).value_or(tb::PlistArray{});
    // Predefined entries are taken out of ieList itself, not just hidden in the view, so row
    // numbers go on matching the vector. The stored list is not touched.
    if (ieHideCheckbox_->isChecked())
        std::erase_if(ieList, [](const Plist& e) { return e.findBoolean("Hardcoded").value_or(false); });
    // Where each application is now (found by its ID first); the path it had when added otherwise.
    for (Plist& e : ieList) {
        const std::string* id = e.findString("ID");
        if (!id || !e.isDict()) continue;
        // This updates the working copy used for sorting, icons and names; the path found is not
        // written back to the domain here.
        if (auto now = AppPrefsCopyApplicationPath(ApplicationID(*id), e.findData("AliasRecord")))
            e.asDict().insert_or_assign("Path", Plist::string(*now));
    }
    // Sorts by the display name found at the entry's path, and by the stored "DisplayName" when
    // there is no path or no name for it.
    auto sortName = [](const Plist& e) {
        std::string name;
        if (const std::string* path = e.findString("Path")) name = tb::LSCopyDisplayNameForPath(*path);
        if (name.empty())
            if (const std::string* d = e.findString("DisplayName")) name = *d;
        return qs(name);
    };
    std::stable_sort(ieList.begin(), ieList.end(), [&](const Plist& a, const Plist& b) {
        return sortName(a).compare(sortName(b), Qt::CaseInsensitive) < 0;
    });
    ieModel_->removeRows(0, ieModel_->rowCount());
    // Predefined entries share this one icon from the pane's bundle, since the application itself
    // may not be installed. If the image does not load, their icon cell stays empty.
    const QString predefinedIcon = bundle_ ? qs(bundle_->resourcePath("HardcodedApp", "tiff")) : QString();
    for (const Plist& e : ieList) {
        const bool predefined = e.findBoolean("Hardcoded").value_or(false);
        const std::string* path = e.findString("Path");
        auto* icon = new QStandardItem;
        icon->setEditable(false);
        if (predefined) {
            QPixmap p(predefinedIcon);
            if (!p.isNull())
                icon->setIcon(QIcon(p.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } else if (path) {
            icon->setIcon(iconForPath(*path));
        }
        QString name;
        if (const std::string* d = e.findString("DisplayName")) name = qs(*d);
        // An entry stored without a name takes the display name of the application at its path.
        if (name.isEmpty() && path) name = qs(tb::LSCopyDisplayNameForPath(*path));
        auto* text = new QStandardItem(name);
        text->setEditable(false);
        const std::string* comment = e.findString("Comment");
        // The delegate draws this under the name; an entry without a comment gets empty text and
        // keeps the same row height.
        text->setData(comment ? qs(*comment) : QString(), kCommentRole);
        ieModel_->appendRow({icon, text});
    }
    // The new rows start unselected, so there is nothing to remove. This also settles the button
    // after any selection signals sent while the rows were being cleared.
    ieRemoveButton->setEnabled(false);
}

void KeystavePref::ieAddApp() {
    auto* panel = new ApplicationPanel(paneWindow(), localized("Choose an Application"), localized("Add"));
    // The panel deletes itself once closed, so its selection is read in the finished handler,
    // while it still exists.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        ieOpenPanelDidEnd(panel->selectedFiles(), result == QDialog::Accepted ? 1 : 0);
    });
    // open() returns at once; the user's choice comes through the finished signal connected above.
    panel->open();
}

void KeystavePref::ieOpenPanelDidEnd(const QStringList& paths, int returnCode) {
    if (returnCode != 1) return;
    for (const QString& p : paths) {
        // Applications only: a bundle (or something inside one, which stands for it) or a desktop
        // entry; any other file is passed over, never stood for by its folder.
        const tb::BundleRef bundle = tb::Bundle::forApplication(p.toStdString());
        if (!bundle) continue;
        // The bundle's own path is stored instead of the chosen one, which may lie somewhere
        // inside the bundle.
        AppPrefsExcludeBundleWithPath(prefs_->identifier(), bundle, bundle->path(), nullptr, false);
        buildIEList();
    }
}

void KeystavePref::ieRemoveApp() {
    const auto rows = ieListTable->selectionModel()->selectedRows();
    // The row is checked against ieList before it is used as an index, independently of whether
    // the button was enabled.
    if (rows.isEmpty() || rows.first().row() >= static_cast<int>(ieList.size())) return;
    // Removal goes by ID, so an entry without one leaves the domain as it is, and the table is
    // simply read again.
    if (const std::string* id = ieList[static_cast<std::size_t>(rows.first().row())].findString("ID"))
        AppPrefsUnexcludeID(prefs_->identifier(), ApplicationID(*id));
    buildIEList();
}

void KeystavePref::ieHideCheckbox() {
    // The predefined entries remain in the domain. The box decides what buildIEList leaves out
    // now, and the key keeps the choice for the next time the pane loads.
    prefs_->setBool(ieHideCheckbox_->isChecked(), kKeystaveHidePredefinedKey);
    prefs_->synchronize();
    buildIEList();
}

void KeystavePref::ieInternetCheckbox() {
    // Stores the refusal, hence the inversion. Ticking the box fetches nothing by itself: the key
    // is consulted by the refresh check that mainViewDidLoad runs.
    prefs_->setBool(!ieInternetCheckbox_->isChecked(), kKeystaveNoInternetSyncKey);
    prefs_->synchronize();
}

// C linkage gives the function an unmangled name and the default visibility exports it, so a host
// can look it up in the loaded library. The caller receives a newly allocated pane. A null path is
// replaced because a std::string must not be built from a null pointer.
extern "C" __attribute__((visibility("default"))) tvx::appkit::PreferencePane* KeystavePaneCreate(
    const char* bundlePath) {
    return new KeystavePref(bundlePath ? bundlePath : "");
}
