// The layout window, built in code: the destination bar above the layout area of the window's
// content parts, and the window's sheets, each a class of its own whose ending comes back here.
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BurnFlow/BlankDiscWaitSheet.h"
#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/BurnFlow/BurnProgressSheet.h"
#include "GUI/BurnFlow/BurnResultSheet.h"
#include "GUI/BurnFlow/MissingFilesSheet.h"
#include "GUI/BurnFlow/ProcessingSheet.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "platform/appkit/MainMenu.h"

namespace tvx::gui {

// Builds the window from top to bottom: destination bar, then layout area. The window gets no
// parent, so the caller has to take charge of it.
QMainWindow* BaseLayoutWinCtlr::makeWindow() {
    auto* w = new QMainWindow;
    w->setObjectName(QStringLiteral("layoutWindow"));
    auto* central = new QWidget(w);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    column->addWidget(bar_->makeArea(central));
    // The content parts of the window's kind.
    if (traits_.dataTree && !data_) data_ = makeDataArea();
    // An area that already exists is kept. Both areas are made ahead of the layout area that is to
    // show them.
    if (traits_.trackList && !audio_) audio_ = new AudioArea(*this, this);
    // The stretch of 1 gives extra height to the layout area; the bar keeps its own.
    column->addWidget(makeLayoutArea(central), 1);
    w->setCentralWidget(central);
    w->resize(720, 520);
    // Needs data_ to be set by now, because the data area adds its sheets in there.
    buildSheets(w);
    appkit::MainMenu::shared().install(w);
    return w;
}

// The sheets are children of the window and go when it goes. Passing this as the context of each
// connect() ends the connections if the controller goes first.
void BaseLayoutWinCtlr::buildSheets(QMainWindow* w) {
    burnOptionSheet_ = new BurnOptionsSheet(w);
    burnOptionSheet_->offerCDText(traits_.offersCDText);
    // Only the starting state. Whether the switch can be used depends on the drive and is set by
    // updateDriveStatusField(), which needs this sheet to exist as soon as the status field does.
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

    // Windows without a data tree have no data area and so no sheets of its own.
    if (data_) data_->makeSheets(w);
}

}  // namespace tvx::gui
