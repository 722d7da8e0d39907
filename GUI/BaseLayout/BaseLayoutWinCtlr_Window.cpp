// The layout window and the sheets all layout windows share, built in code. Every control is named
// by its outlet, so the other concerns and the tests find them by the names the controller uses.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/LayoutDocument.h"
#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "platform/appkit/HoverTracker.h"
#include "platform/appkit/MainMenu.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

template <typename W>
W* named(W* w, const char* outlet) {
    w->setObjectName(QString::fromLatin1(outlet));
    return w;
}

QPushButton* button(QWidget* parent, const char* outlet, const char* titleKey) {
    return named(new QPushButton(appkit::guiMsg(titleKey), parent), outlet);
}

QCheckBox* checkbox(QWidget* parent, const char* outlet, const char* titleKey) {
    return named(new QCheckBox(appkit::guiMsg(titleKey), parent), outlet);
}

QLabel* label(QWidget* parent, const char* outlet, const QString& text = {}) {
    auto* l = named(new QLabel(text, parent), outlet);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLineEdit* field(QWidget* parent, const char* outlet) {
    return named(new QLineEdit(parent), outlet);
}

// A sheet of the window: a window-modal dialog kept for reuse (closing it only hides it).
QDialog* sheet(QWidget* window, const char* outlet, const char* titleKey) {
    auto* d = named(new QDialog(window), outlet);
    d->setWindowModality(Qt::WindowModal);
    d->setWindowTitle(appkit::guiMsg(titleKey));
    d->hide();
    return d;
}

}  // namespace

QWidget* BaseLayoutWinCtlr::makeLayoutArea(QWidget* parent) {
    return named(new QWidget(parent), "layoutContentArea");
}

QMainWindow* BaseLayoutWinCtlr::makeWindow() {
    auto* w = new QMainWindow;
    w->setObjectName(QStringLiteral("layoutWindow"));
    auto* central = new QWidget(w);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    buildDriveArea(central);
    column->addWidget(central->findChild<QFrame*>(QStringLiteral("driveArea")));
    QWidget* area = makeLayoutArea(central);
    column->addWidget(area, 1);
    w->setCentralWidget(central);
    w->resize(720, 520);
    buildSharedSheets(w);
    appkit::MainMenu::shared().install(w);
    return w;
}

void BaseLayoutWinCtlr::buildDriveArea(QWidget* parent) {
    auto* frame = named(new QFrame(parent), "driveArea");
    frame->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    layoutDeviceInterfaceImage = label(frame, "layoutDeviceInterfaceImage");
    layoutDeviceInterfaceImage->setFixedSize(48, 48);
    layoutDeviceInterfaceImage->setAlignment(Qt::AlignCenter);
    row->addWidget(layoutDeviceInterfaceImage, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    layoutDstDriveButton = named(new QComboBox(frame), "layoutDstDriveButton");
    layoutDstDriveButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layoutDstDriveButton->setMinimumWidth(260);
    connect(layoutDstDriveButton, &QComboBox::activated, this,
            [this] { LayoutUpdateDrive(layoutDstDriveButton); });
    texts->addWidget(layoutDstDriveButton, 0, Qt::AlignLeft);
    layoutDeviceStatusField = label(frame, "layoutDeviceStatusField");
    layoutDiscTypeField = label(frame, "layoutDiscTypeField");
    layoutDiscTypeField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(layoutDeviceStatusField);
    texts->addWidget(layoutDiscTypeField);
    row->addLayout(texts, 1);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(6);
    layoutEjectButton = button(frame, "layoutEjectButton", "Eject");
    // Erase and change-image share one place; the destination decides which shows.
    auto* slot = new QWidget(frame);
    eraseOrImageSlot_ = new QStackedLayout(slot);
    eraseOrImageSlot_->setContentsMargins(0, 0, 0, 0);
    layoutEraseButton = button(slot, "layoutEraseButton", "Erase");
    layoutChangeImageButton = button(slot, "layoutChangeImageButton", "Change Image");
    eraseOrImageSlot_->addWidget(layoutEraseButton);
    eraseOrImageSlot_->addWidget(layoutChangeImageButton);
    connect(layoutChangeImageButton, &QPushButton::clicked, this,
            [this] { LayoutChangeImage(layoutChangeImageButton); });
    layoutBurnOptionsButton = button(frame, "layoutBurnOptionsButton", "Burn");
    layoutBurnOptionsButton->setDefault(false);
    for (QPushButton* b : {layoutEjectButton, layoutEraseButton, layoutChangeImageButton})
        b->setMinimumWidth(110);
    buttons->addWidget(layoutEjectButton, 0, 0);
    buttons->addWidget(slot, 0, 1);
    buttons->addWidget(layoutBurnOptionsButton, 1, 0, 1, 2);
    row->addLayout(buttons);
}

void BaseLayoutWinCtlr::buildSharedSheets(QMainWindow* w) {
    // Burn options.
    burnOptionSheet = sheet(w, "burnOptionSheet", "Burn Options");
    {
        auto* v = new QVBoxLayout(burnOptionSheet);
        auto* speedBox = new QWidget(burnOptionSheet);
        speedBox->setObjectName(QStringLiteral("speedBox"));
        auto* sv = new QVBoxLayout(speedBox);
        sv->addWidget(label(speedBox, "speedTitle", appkit::guiMsg("Burn Speed")));
        BSspeedSlider = named(new QSlider(Qt::Horizontal, speedBox), "BSspeedSlider");
        BSspeedSlider->setTickPosition(QSlider::TicksBelow);
        BSspeedSlider->setTickInterval(1);
        BSspeedSlider->setPageStep(1);
        sv->addWidget(BSspeedSlider);
        // The three labels lie under the slider's ticks; the current one moves with the choice.
        auto* labels = new QWidget(speedBox);
        labels->setObjectName(QStringLiteral("speedLabels"));
        labels->setMinimumHeight(20);
        BSminSpeedField = label(labels, "BSminSpeedField");
        BSmaxSpeedField = label(labels, "BSmaxSpeedField");
        BScurSpeedField = label(labels, "BScurSpeedField");
        BScurSpeedField->setStyleSheet(QStringLiteral("font-weight: bold"));
        sv->addWidget(labels);
        v->addWidget(speedBox);
        watchSpeedSlider();
        connect(BSspeedSlider, &QSlider::valueChanged, this,
                [this] { moveCurrentSpeedText(BScurSpeedField, BSspeedSlider); });
        auto* grid = new QGridLayout;
        BSrecommendedSwitch = checkbox(burnOptionSheet, "BSrecommendedSwitch", "Recommended Speed");
        BSsmartSwitch = checkbox(burnOptionSheet, "BSsmartSwitch", "Smart Burn");
        BSsimulateSwitch = checkbox(burnOptionSheet, "BSsimulateSwitch", "Simulate Burn");
        BSbufferUnderrunSwitch =
            checkbox(burnOptionSheet, "BSbufferUnderrunSwitch", "Buffer Underrun Protection");
        BSsaoSwitch = checkbox(burnOptionSheet, "BSsaoSwitch", "Session At Once");
        BScdTextSwitch = checkbox(burnOptionSheet, "BScdTextSwitch", "Write CD-Text");
        grid->addWidget(BSrecommendedSwitch, 0, 0);
        grid->addWidget(BSsmartSwitch, 0, 1);
        grid->addWidget(BSsimulateSwitch, 1, 0);
        grid->addWidget(BSbufferUnderrunSwitch, 1, 1);
        grid->addWidget(BSsaoSwitch, 2, 0);
        grid->addWidget(BScdTextSwitch, 2, 1);
        v->addLayout(grid);
        auto* row = new QHBoxLayout;
        BScancelBurnOptionsButton = button(burnOptionSheet, "BScancelBurnOptionsButton", "Cancel");
        BSburnSessionButton = button(burnOptionSheet, "BSburnSessionButton", "Burn Session");
        BSburnDiscButton = button(burnOptionSheet, "BSburnDiscButton", "Burn Disc");
        BSburnSessionButton->setProperty("tag", 2);
        BSburnDiscButton->setProperty("tag", 1);
        row->addWidget(BScancelBurnOptionsButton);
        row->addStretch();
        row->addWidget(BSburnSessionButton);
        row->addWidget(BSburnDiscButton);
        v->addLayout(row);
    }

    // Burn progress.
    progressSheet = sheet(w, "progressSheet", "Burning");
    {
        auto* h = new QHBoxLayout(progressSheet);
        PSburnProgBar = named(new BurnCustomProgress(progressSheet), "PSburnProgBar");
        PSburnProgBar->setFixedSize(120, 120);
        h->addWidget(PSburnProgBar);
        auto* form = new QFormLayout;
        PSburnDstDriveField = label(progressSheet, "PSburnDstDriveField");
        PSburnModeField = label(progressSheet, "PSburnModeField");
        PSburnSpeedField = label(progressSheet, "PSburnSpeedField");
        PSburnTimeLapsedField = label(progressSheet, "PSburnTimeLapsedField");
        PSappCacheSizeField = label(progressSheet, "PSappCacheSizeField");
        PSrecorderCacheSizeField = label(progressSheet, "PSrecorderCacheSizeField");
        PSappCacheProgBar = named(new QProgressBar(progressSheet), "PSappCacheProgBar");
        PSrecorderCacheProgBar = named(new QProgressBar(progressSheet), "PSrecorderCacheProgBar");
        for (QProgressBar* b : {PSappCacheProgBar, PSrecorderCacheProgBar}) b->setRange(0, 100);
        form->addRow(appkit::guiMsg("Destination"), PSburnDstDriveField);
        form->addRow(appkit::guiMsg("Mode"), PSburnModeField);
        form->addRow(appkit::guiMsg("Speed"), PSburnSpeedField);
        form->addRow(appkit::guiMsg("Time Elapsed"), PSburnTimeLapsedField);
        form->addRow(PSappCacheSizeField, PSappCacheProgBar);
        form->addRow(PSrecorderCacheSizeField, PSrecorderCacheProgBar);
        PSburnProgressCancelButton = button(progressSheet, "PSburnProgressCancelButton", "Cancel");
        form->addRow(QString(), PSburnProgressCancelButton);
        h->addLayout(form);
    }

    // Burn result.
    alertSheet = sheet(w, "alertSheet", "Burn Result");
    {
        auto* v = new QVBoxLayout(alertSheet);
        ASMsgField = label(alertSheet, "ASMsgField");
        ASErrorTitleField = label(alertSheet, "ASErrorTitleField");
        ASErrorMsgField = label(alertSheet, "ASErrorMsgField");
        ASErrorMsgField->setWordWrap(true);
        ASOkButton = button(alertSheet, "ASOkButton", "OK");
        v->addWidget(ASMsgField);
        v->addWidget(ASErrorTitleField);
        v->addWidget(ASErrorMsgField);
        v->addWidget(ASOkButton, 0, Qt::AlignRight);
    }

    // General progress and the wait for a blank disc.
    PSWindow = sheet(w, "PSWindow", "Processing");
    {
        auto* v = new QVBoxLayout(PSWindow);
        PSTitleField = label(PSWindow, "PSTitleField");
        PStextField = label(PSWindow, "PStextField");
        PSprogressBar = named(new QProgressBar(PSWindow), "PSprogressBar");
        PSImageCancelButton = button(PSWindow, "PSImageCancelButton", "Cancel");
        v->addWidget(PSTitleField);
        v->addWidget(PStextField);
        v->addWidget(PSprogressBar);
        v->addWidget(PSImageCancelButton, 0, Qt::AlignRight);
    }
    PSWaitWindow = sheet(w, "PSWaitWindow", "Waiting");
    {
        auto* v = new QVBoxLayout(PSWaitWindow);
        PSWaitTextField = label(PSWaitWindow, "PSWaitTextField");
        PSWaitCancelButton = button(PSWaitWindow, "PSWaitCancelButton", "Cancel");
        v->addWidget(PSWaitTextField);
        v->addWidget(PSWaitCancelButton, 0, Qt::AlignRight);
    }

    // Missing files.
    missingFilesSheet = sheet(w, "missingFilesSheet", "Missing Files");
    {
        auto* v = new QVBoxLayout(missingFilesSheet);
        missingFilesView = named(new QTableView(missingFilesSheet), "missingFilesView");
        v->addWidget(missingFilesView);
        auto* row = new QHBoxLayout;
        missingFilesBrowseButton = button(missingFilesSheet, "missingFilesBrowseButton", "Browse");
        missingFilesDeleteButton = button(missingFilesSheet, "missingFilesDeleteButton", "Delete");
        missingFilesCancelButton = button(missingFilesSheet, "missingFilesCancelButton", "Cancel");
        row->addWidget(missingFilesBrowseButton);
        row->addWidget(missingFilesDeleteButton);
        row->addStretch();
        row->addWidget(missingFilesCancelButton);
        v->addLayout(row);
    }

    // File properties.
    FPPanel = sheet(w, "FPPanel", "File Properties");
    {
        auto* form = new QFormLayout(FPPanel);
        FPIconView = label(FPPanel, "FPIconView");
        FPIconView->setFixedSize(32, 32);
        FPTitleField = field(FPPanel, "FPTitleField");
        FPKindField = label(FPPanel, "FPKindField");
        FPSizeField = label(FPPanel, "FPSizeField");
        FPCreatedField = label(FPPanel, "FPCreatedField");
        FPModifiedField = label(FPPanel, "FPModifiedField");
        FPOriginalField = label(FPPanel, "FPOriginalField");
        form->addRow(FPIconView, FPTitleField);
        form->addRow(appkit::guiMsg("Kind"), FPKindField);
        form->addRow(appkit::guiMsg("Size"), FPSizeField);
        form->addRow(appkit::guiMsg("Created"), FPCreatedField);
        form->addRow(appkit::guiMsg("Modified"), FPModifiedField);
        form->addRow(appkit::guiMsg("Original"), FPOriginalField);
        auto* row = new QHBoxLayout;
        FPCancelButton = button(FPPanel, "FPCancelButton", "Cancel");
        FPOkButton = button(FPPanel, "FPOkButton", "OK");
        row->addStretch();
        row->addWidget(FPCancelButton);
        row->addWidget(FPOkButton);
        form->addRow(row);
    }

    // CD-Text.
    CDTWindow = sheet(w, "CDTWindow", "CD-Text");
    {
        auto* v = new QVBoxLayout(CDTWindow);
        CDTTabView = named(new QTabWidget(CDTWindow), "CDTTabView");
        auto* track = new QWidget(CDTTabView);
        auto* tf = new QGridLayout(track);
        CDTTrackLocationField = label(track, "CDTTrackLocationField");
        tf->addWidget(CDTTrackLocationField, 0, 0, 1, 3);
        const struct {
            QLineEdit** field;
            const char* outlet;
            QPushButton** apply;
            const char* applyOutlet;
            const char* key;
        } trackRows[] = {
            {&CDTTrackTitleField, "CDTTrackTitleField", &CDTApplyTitleButton, "CDTApplyTitleButton", "Title"},
            {&CDTTrackPerformerField, "CDTTrackPerformerField", &CDTApplyPerformerButton,
             "CDTApplyPerformerButton", "Performer"},
            {&CDTTrackSongwriterField, "CDTTrackSongwriterField", &CDTApplySongwriterButton,
             "CDTApplySongwriterButton", "Song Writer"},
            {&CDTTrackComposerField, "CDTTrackComposerField", &CDTApplyComposerButton,
             "CDTApplyComposerButton", "Composer"},
            {&CDTTrackArrangerField, "CDTTrackArrangerField", &CDTApplyArrangerButton,
             "CDTApplyArrangerButton", "Arranger"},
        };
        int r = 1;
        for (const auto& row : trackRows) {
            tf->addWidget(label(track, "", appkit::guiMsg(row.key)), r, 0);
            *row.field = field(track, row.outlet);
            tf->addWidget(*row.field, r, 1);
            *row.apply = button(track, row.applyOutlet, "Apply To All");
            tf->addWidget(*row.apply, r, 2);
            ++r;
        }
        CDTPreviousTrackButton = button(track, "CDTPreviousTrackButton", "Previous");
        CDTNextTrackButton = button(track, "CDTNextTrackButton", "Next");
        tf->addWidget(CDTPreviousTrackButton, r, 0);
        tf->addWidget(CDTNextTrackButton, r, 2);
        CDTTabView->addTab(track, appkit::guiMsg("Track"));
        auto* disc = new QWidget(CDTTabView);
        auto* df = new QFormLayout(disc);
        CDTDiscTitleField = field(disc, "CDTDiscTitleField");
        CDTDiscPerformerField = field(disc, "CDTDiscPerformerField");
        CDTDiscSongwriterField = field(disc, "CDTDiscSongwriterField");
        CDTDiscComposerField = field(disc, "CDTDiscComposerField");
        CDTDiscArrangerField = field(disc, "CDTDiscArrangerField");
        df->addRow(appkit::guiMsg("Title"), CDTDiscTitleField);
        df->addRow(appkit::guiMsg("Performer"), CDTDiscPerformerField);
        df->addRow(appkit::guiMsg("Song Writer"), CDTDiscSongwriterField);
        df->addRow(appkit::guiMsg("Composer"), CDTDiscComposerField);
        df->addRow(appkit::guiMsg("Arranger"), CDTDiscArrangerField);
        CDTTabView->addTab(disc, appkit::guiMsg("Disc"));
        v->addWidget(CDTTabView);
        auto* row = new QHBoxLayout;
        CDTCancelButton = button(CDTWindow, "CDTCancelButton", "Cancel");
        CDTOKButton = button(CDTWindow, "CDTOKButton", "OK");
        row->addStretch();
        row->addWidget(CDTCancelButton);
        row->addWidget(CDTOKButton);
        v->addLayout(row);
    }

    // Data options: volume texts, format marks and session import, in a side panel of the window.
    {
        auto* panel = named(new QFrame(w), "optionsDrawerPanel");
        panel->setFrameShape(QFrame::StyledPanel);
        panel->hide();
        auto* v = new QVBoxLayout(panel);
        ISO9660_iso9660TabView = named(new QTabWidget(panel), "ISO9660_iso9660TabView");
        auto* volume = new QWidget(ISO9660_iso9660TabView);
        auto* form = new QFormLayout(volume);
        ISO9660_volumeSetNameField = field(volume, "ISO9660_volumeSetNameField");
        ISO9660_systemNameField = field(volume, "ISO9660_systemNameField");
        ISO9660_publisherNameField = field(volume, "ISO9660_publisherNameField");
        ISO9660_preparerNameField = field(volume, "ISO9660_preparerNameField");
        form->addRow(appkit::guiMsg("Volume Set"), ISO9660_volumeSetNameField);
        form->addRow(appkit::guiMsg("System"), ISO9660_systemNameField);
        form->addRow(appkit::guiMsg("Publisher"), ISO9660_publisherNameField);
        form->addRow(appkit::guiMsg("Preparer"), ISO9660_preparerNameField);
        ISO9660_cdromXASwitch = checkbox(volume, "ISO9660_cdromXASwitch", "CD-ROM XA");
        ISO9660_addAppleExtSwitch = checkbox(volume, "ISO9660_addAppleExtSwitch", "Apple Extensions");
        form->addRow(ISO9660_cdromXASwitch);
        form->addRow(ISO9660_addAppleExtSwitch);
        ISO9660_iso9660TabView->addTab(volume, appkit::guiMsg("Volume"));
        auto* sessions = new QWidget(ISO9660_iso9660TabView);
        auto* sv = new QVBoxLayout(sessions);
        ISO9660_sessionLayout = named(new QTableView(sessions), "ISO9660_sessionLayout");
        sv->addWidget(ISO9660_sessionLayout);
        ISO9660_importToSwitch = named(new QButtonGroup(sessions), "ISO9660_importToSwitch");
        auto* intoFolder =
            named(new QRadioButton(appkit::guiMsg("Import Into Folder"), sessions), "importIntoFolder");
        auto* intoRoot =
            named(new QRadioButton(appkit::guiMsg("Import Into Root"), sessions), "importIntoRoot");
        ISO9660_importToSwitch->addButton(intoFolder, 0);
        ISO9660_importToSwitch->addButton(intoRoot, 1);
        intoFolder->setChecked(true);
        sv->addWidget(intoFolder);
        sv->addWidget(intoRoot);
        auto* row = new QHBoxLayout;
        ISO9660_removeImportButton = button(sessions, "ISO9660_removeImportButton", "Remove Import");
        ISO9660_importButton = button(sessions, "ISO9660_importButton", "Import");
        row->addWidget(ISO9660_removeImportButton);
        row->addStretch();
        row->addWidget(ISO9660_importButton);
        sv->addLayout(row);
        ISO9660_iso9660TabView->addTab(sessions, appkit::guiMsg("Sessions"));
        v->addWidget(ISO9660_iso9660TabView);
        optionsDrawer = new appkit::Drawer(panel, this);
    }
    // Audio options.
    {
        auto* panel = named(new QFrame(w), "audioOptionsDrawerPanel");
        panel->setFrameShape(QFrame::StyledPanel);
        panel->hide();
        auto* v = new QVBoxLayout(panel);
        Audio_Option_SwapToHardDriveSwitch =
            checkbox(panel, "Audio_Option_SwapToHardDriveSwitch", "Swap Audio Tracks To Harddrive");
        v->addWidget(Audio_Option_SwapToHardDriveSwitch);
        audioOptionsDrawer = new appkit::Drawer(panel, this);
    }
    // Conversion panels' accessory views.
    accessoryView = named(new QWidget(w), "accessoryView");
    accessoryView->hide();
    accessoryButton = named(new QComboBox(accessoryView), "accessoryButton");
    accessoryFolderView = named(new QWidget(w), "accessoryFolderView");
    accessoryFolderView->hide();
    accessoryOpenButton = named(new QComboBox(accessoryFolderView), "accessoryOpenButton");
}

}  // namespace tvx::gui
