#include "GUI/DataArea/DataOptionsDrawer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "GUI/DataArea/SessionTableModel.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "platform/appkit/HoverTracker.h"

namespace tvx::gui {

DataOptionsDrawer::DataOptionsDrawer(QWidget* parent, bool sessionImport) : QFrame(parent) {
    outlet(this, "optionsDrawerPanel", appkit::guiMsg("Options"));
    setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(this);
    tabs_ = outlet(new QTabWidget(this), "ISO9660_iso9660TabView", appkit::guiMsg("Options"));
    auto* volume = outlet(new QWidget(tabs_), "Volume", appkit::guiMsg("Volume"));
    auto* form = new QFormLayout(volume);
    volumeSet_ = outletField(volume, "ISO9660_volumeSetNameField", "Volume Set");
    system_ = outletField(volume, "ISO9660_systemNameField", "System");
    publisher_ = outletField(volume, "ISO9660_publisherNameField", "Publisher");
    preparer_ = outletField(volume, "ISO9660_preparerNameField", "Preparer");
    form->addRow(appkit::guiMsg("Volume Set"), volumeSet_);
    form->addRow(appkit::guiMsg("System"), system_);
    form->addRow(appkit::guiMsg("Publisher"), publisher_);
    form->addRow(appkit::guiMsg("Preparer"), preparer_);
    xa_ = outletCheckBox(volume, "ISO9660_cdromXASwitch", "CD-ROM XA");
    appleExt_ = outletCheckBox(volume, "ISO9660_addAppleExtSwitch", "Apple Extensions");
    form->addRow(xa_);
    form->addRow(appleExt_);
    tabs_->addTab(volume, appkit::guiMsg("Volume"));
    for (Identifier id :
         {Identifier::VolumeSet, Identifier::System, Identifier::Publisher, Identifier::Preparer}) {
        connect(field(id), &QLineEdit::textEdited, this, [this, id] { emit identifierTyped(id); });
        connect(field(id), &QLineEdit::editingFinished, this, [this, id] { emit identifierEdited(id); });
    }
    connect(xa_, &QCheckBox::clicked, this, [this] { emit xaClicked(); });
    connect(appleExt_, &QCheckBox::clicked, this, [this] { emit appleExtClicked(); });

    if (sessionImport) {
        // The session tab is known by its name, whatever its label says.
        sessionPage_ = outlet(new QWidget(tabs_), "Session", appkit::guiMsg("Sessions"));
        auto* sv = new QVBoxLayout(sessionPage_);
        sessions_ = outlet(new QTableView(sessionPage_), "ISO9660_sessionLayout", appkit::guiMsg("Sessions"));
        sessions_->setSelectionBehavior(QAbstractItemView::SelectRows);
        sessions_->setDragEnabled(true);
        sessions_->setDragDropMode(QAbstractItemView::DragOnly);
        sessions_->verticalHeader()->hide();
        sessions_->setTabKeyNavigation(false);  // Tab goes on to the tab's next control
        sv->addWidget(sessions_);
        importTo_ = new QButtonGroup(sessionPage_);
        importTo_->setObjectName(QStringLiteral("ISO9660_importToSwitch"));
        auto* intoFolder = outlet(new QRadioButton(appkit::guiMsg("Import Into Folder"), sessionPage_),
                                  "importIntoFolder", appkit::guiMsg("Import Into Folder"));
        auto* intoRoot = outlet(new QRadioButton(appkit::guiMsg("Import Into Root"), sessionPage_),
                                "importIntoRoot", appkit::guiMsg("Import Into Root"));
        importTo_->addButton(intoFolder, 0);
        importTo_->addButton(intoRoot, 1);
        intoFolder->setChecked(true);
        sv->addWidget(intoFolder);
        sv->addWidget(intoRoot);
        auto* row = new QHBoxLayout;
        removeImport_ = outletButton(sessionPage_, "ISO9660_removeImportButton", "Remove Import");
        import_ = outletButton(sessionPage_, "ISO9660_importButton", "Import");
        row->addWidget(removeImport_);
        row->addStretch();
        row->addWidget(import_);
        sv->addLayout(row);
        // Said here as soon as the destination is not the disc the imported items were read from.
        importWarning_ = new QLabel(sessionPage_);
        importWarning_->setObjectName(QStringLiteral("ISO9660_importWarning"));
        importWarning_->setWordWrap(true);
        importWarning_->setStyleSheet(QStringLiteral("color: #b00000"));
        importWarning_->hide();
        sv->addWidget(importWarning_);
        tabs_->addTab(sessionPage_, appkit::guiMsg("Sessions"));
        connect(import_, &QPushButton::clicked, this, [this] { emit importClicked(); });
        connect(removeImport_, &QPushButton::clicked, this, [this] { emit removeImportClicked(); });
        connect(importTo_, &QButtonGroup::idClicked, this, [this] { emit importDestinationChanged(); });
        connect(tabs_, &QTabWidget::currentChanged, this, [this] {
            if (showsSessions()) emit sessionsShown();
        });
    }
    v->addWidget(tabs_);
    drawer_ = new appkit::Drawer(this, this);
}

void DataOptionsDrawer::setImportWarning(const QString& text) {
    if (!importWarning_) return;
    importWarning_->setText(text);
    importWarning_->setVisible(!text.isEmpty());
}

QString DataOptionsDrawer::importWarning() const {
    return importWarning_ ? importWarning_->text() : QString();
}

bool DataOptionsDrawer::isOpen() const {
    return drawer_->state() == appkit::Drawer::State::Open;
}

namespace {

// The layouts from `w` up to its window take in what was just shown or hidden, inside out: the
// window's least size follows (it grows to it).
void settleLayouts(QWidget* w) {
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (QLayout* l = w->layout()) l->activate();
}

bool keepsItsSize(const QWidget* w) {
    return !w->isVisible() || w->isMaximized() || w->isFullScreen();
}

}  // namespace

// The window grows by what the open drawer needs, and gives exactly that back when it closes,
// keeping whatever else the user did to its size meanwhile.
void DataOptionsDrawer::open() {
    if (!isOpen()) {
        QWidget* w = window();
        const QSize before = w->size();
        drawer_->open();
        if (!keepsItsSize(w)) {
            settleLayouts(parentWidget());
            grown_ = (w->size() - before).expandedTo(QSize(0, 0));
        }
    }
    if (showsSessions()) emit sessionsShown();
}

void DataOptionsDrawer::close() {
    if (!isOpen()) return;
    drawer_->close();
    QWidget* w = window();
    if (!grown_.isNull() && !keepsItsSize(w)) {
        settleLayouts(parentWidget());
        w->resize((w->size() - grown_).expandedTo(w->minimumSize()));
    }
    grown_ = QSize();
}

QLineEdit* DataOptionsDrawer::field(Identifier id) const {
    switch (id) {
        case Identifier::VolumeSet:
            return volumeSet_;
        case Identifier::System:
            return system_;
        case Identifier::Publisher:
            return publisher_;
        case Identifier::Preparer:
            return preparer_;
    }
    return volumeSet_;
}

QString DataOptionsDrawer::identifier(Identifier id) const {
    return field(id)->text();
}

void DataOptionsDrawer::setIdentifier(Identifier id, const QString& text) {
    field(id)->setText(text);
}

void DataOptionsDrawer::clearIdentifierField(Identifier id) {
    field(id)->clear();
}

bool DataOptionsDrawer::xa() const {
    return xa_->isChecked();
}

void DataOptionsDrawer::setXA(bool on) {
    xa_->setChecked(on);
}

void DataOptionsDrawer::setXAAvailable(bool enabled) {
    xa_->setEnabled(enabled);
}

bool DataOptionsDrawer::appleExt() const {
    return appleExt_->isChecked();
}

void DataOptionsDrawer::setAppleExt(bool on) {
    appleExt_->setChecked(on);
}

bool DataOptionsDrawer::showsSessions() const {
    return sessionPage_ && isOpen() && tabs_->currentWidget() == sessionPage_;
}

void DataOptionsDrawer::setSessionModel(SessionTableModel* model) {
    if (!sessions_) return;
    sessions_->setModel(model);
    QHeaderView* columns = sessions_->horizontalHeader();
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(SessionTableModel::TitleColumn, QHeaderView::Stretch);
}

QObject* DataOptionsDrawer::sessionTable() const {
    return sessions_;
}

int DataOptionsDrawer::chosenSession() const {
    if (!sessions_ || !sessions_->selectionModel() || !sessions_->selectionModel()->hasSelection()) return -1;
    return sessions_->currentIndex().row();
}

bool DataOptionsDrawer::importIntoFolder() const {
    return !importTo_ || importTo_->checkedId() != 1;
}

void DataOptionsDrawer::setLayoutInUse(bool inUse) {
    // The switches' own availability (the format's rules) comes back as it was.
    for (QWidget* w :
         std::initializer_list<QWidget*>{volumeSet_, system_, publisher_, preparer_, import_, removeImport_})
        if (w) w->setEnabled(!inUse);
    for (QCheckBox* b : {xa_, appleExt_}) {
        if (inUse) {
            b->setProperty("tvxEnabledBefore", b->isEnabled());
            b->setEnabled(false);
        } else if (b->property("tvxEnabledBefore").isValid()) {
            b->setEnabled(b->property("tvxEnabledBefore").toBool());
        }
    }
}

}  // namespace tvx::gui
