// The layout window, built in code: the drive area above the layout area the layout type makes,
// and the window's sheets, each a class of its own whose ending comes back here.
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/BlankDiscWaitSheet.h"
#include "GUI/BaseLayout/BurnOptionsSheet.h"
#include "GUI/BaseLayout/BurnProgressSheet.h"
#include "GUI/BaseLayout/BurnResultSheet.h"
#include "GUI/BaseLayout/FilePropertiesSheet.h"
#include "GUI/BaseLayout/MissingFilesSheet.h"
#include "GUI/BaseLayout/ProcessingSheet.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "platform/appkit/MainMenu.h"

namespace tvx::gui {

QMainWindow* BaseLayoutWinCtlr::makeWindow() {
    auto* w = new QMainWindow;
    w->setObjectName(QStringLiteral("layoutWindow"));
    auto* central = new QWidget(w);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    buildDriveArea(central);
    column->addWidget(central->findChild<QFrame*>(QStringLiteral("driveArea")));
    column->addWidget(makeLayoutArea(central), 1);
    w->setCentralWidget(central);
    w->resize(720, 520);
    buildSheets(w);
    appkit::MainMenu::shared().install(w);
    return w;
}

void BaseLayoutWinCtlr::buildDriveArea(QWidget* parent) {
    auto* frame = outlet(new QFrame(parent), "driveArea", appkit::guiMsg("Destination"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    layoutDeviceInterfaceImage_ = outletLabel(frame, "layoutDeviceInterfaceImage", "Drive Interface");
    layoutDeviceInterfaceImage_->setFixedSize(48, 48);
    layoutDeviceInterfaceImage_->setAlignment(Qt::AlignCenter);
    row->addWidget(layoutDeviceInterfaceImage_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    layoutDstDriveButton_ =
        outlet(new QComboBox(frame), "layoutDstDriveButton", appkit::guiMsg("Destination"));
    layoutDstDriveButton_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // At least this wide, and always as wide as its longest drive title.
    layoutDstDriveButton_->setMinimumContentsLength(30);
    connect(layoutDstDriveButton_, &QComboBox::activated, this,
            [this] { LayoutUpdateDrive(layoutDstDriveButton_); });
    texts->addWidget(layoutDstDriveButton_, 0, Qt::AlignLeft);
    layoutDeviceStatusField_ = outletLabel(frame, "layoutDeviceStatusField", "Drive Status");
    layoutDiscTypeField_ = outletLabel(frame, "layoutDiscTypeField", "Disc");
    layoutDiscTypeField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(layoutDeviceStatusField_);
    texts->addWidget(layoutDiscTypeField_);
    row->addLayout(texts, 1);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(6);
    layoutEjectButton_ = outletButton(frame, "layoutEjectButton", "Eject");
    // Erase and change-image share one place; the destination decides which shows.
    auto* slot = new QWidget(frame);
    eraseOrImageSlot_ = new QStackedLayout(slot);
    eraseOrImageSlot_->setContentsMargins(0, 0, 0, 0);
    layoutEraseButton_ = outletButton(slot, "layoutEraseButton", "Erase");
    layoutChangeImageButton_ = outletButton(slot, "layoutChangeImageButton", "Change Image");
    eraseOrImageSlot_->addWidget(layoutEraseButton_);
    eraseOrImageSlot_->addWidget(layoutChangeImageButton_);
    connect(layoutChangeImageButton_, &QPushButton::clicked, this, [this] { getDstImageFile(); });
    layoutBurnOptionsButton_ = outletButton(frame, "layoutBurnOptionsButton", "Burn");
    layoutBurnOptionsButton_->setDefault(false);
    for (QPushButton* b : {layoutEjectButton_, layoutEraseButton_, layoutChangeImageButton_})
        b->setMinimumWidth(110);
    buttons->addWidget(layoutEjectButton_, 0, 0);
    buttons->addWidget(slot, 0, 1);
    buttons->addWidget(layoutBurnOptionsButton_, 1, 0, 1, 2);
    row->addLayout(buttons);
    describeButtonsBy(frame);
}

void BaseLayoutWinCtlr::buildSheets(QMainWindow* w) {
    burnOptionSheet_ = new BurnOptionsSheet(w);
    burnOptionSheet_->offerCDText(traits_.offersCDText);
    burnOptionSheet_->setOn(BurnOptionsSheet::Switch::SAO, settings_.bSAO);
    burnOptionSheet_->setCancelAction([this] { BSCancelSheet(); });

    progressSheet_ = new BurnProgressSheet(w);
    connect(progressSheet_, &BurnProgressSheet::cancelRequested, this, [this] { PSburnCancel(); });

    resultSheet_ = new BurnResultSheet(w);
    connect(resultSheet_, &BurnResultSheet::dismissed, this, [this] { ASalertOk(); });

    processingSheet_ = new ProcessingSheet(w);
    connect(processingSheet_, &ProcessingSheet::cancelRequested, this, [this] { PSImageCancel(); });

    waitSheet_ = new BlankDiscWaitSheet(w);
    connect(waitSheet_, &BlankDiscWaitSheet::cancelRequested, this, [this] { PSWaitCancel(); });

    missingFilesSheet_ = new MissingFilesSheet(w);
    connect(missingFilesSheet_, &MissingFilesSheet::browseRequested, this,
            [this](std::size_t row) { missingFilesBrowse(row); });
    connect(missingFilesSheet_, &MissingFilesSheet::deleteRequested, this,
            [this](std::vector<std::size_t> rows) { missingFilesDelete(std::move(rows)); });
    connect(missingFilesSheet_, &MissingFilesSheet::finished, this, [this] { missingFilesCancel(); });

    if (traits_.dataTree) {
        propertiesSheet_ = new FilePropertiesSheet(w);
        connect(propertiesSheet_, &FilePropertiesSheet::accepted, this,
                [this](const QString& t) { FPOkAction(t); });
        connect(propertiesSheet_, &FilePropertiesSheet::cancelled, this, [this] { FPCancelAction(); });
    }
}

}  // namespace tvx::gui
