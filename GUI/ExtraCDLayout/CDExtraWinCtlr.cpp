/*
 * Sets up the CD Extra layout window and holds its data session to CD-ROM XA, both at construction
 * and after a record is loaded.
 */
#include <QCheckBox>

#include "GUI/ExtraCDLayout/CDExtraDoc.h"

namespace tvx::gui {

namespace {

AudioDataWinCtlr::Traits extraTraits() {
    AudioDataWinCtlr::Traits t;
    t.layoutType = kLayoutTypeCDExtra;
    t.kind = kBP_KindExtra;
    t.titleKey = "CD Extra CD Title";
    t.tabViewName = "cdExtraTabView";
    t.audioTabFirst = true;
    t.burnDiscKey = QKeySequence(Qt::CTRL | Qt::Key_D);
    return t;
}

}  // namespace

CDExtraWinCtlr::CDExtraWinCtlr() : AudioDataWinCtlr(extraTraits()) {
    useCDXAFormat = true;
}

void CDExtraWinCtlr::loadLayout(const LayoutFileIO& record) {
    AudioDataWinCtlr::loadLayout(record);
    // Set again after the base load, so the record's own XA setting cannot turn it off.
    useCDXAFormat = true;
    if (ISO9660_cdromXASwitch) ISO9660_cdromXASwitch->setChecked(true);
    toggleFormat();
}

}  // namespace tvx::gui
