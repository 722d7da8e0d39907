/*
 * Answers the base window's hooks for a layout that is nothing but data: one data pane fills the
 * area, and loading, saving and burning pass straight to the shared data routines.
 */
#include "GUI/DataLayout/DataWinCtlr.h"

#include <QVBoxLayout>

namespace tvx::gui {

DataWinCtlr::DataWinCtlr() : BaseLayoutWinCtlr(layoutTraits(LayoutKind::Data)) {}

QWidget* DataWinCtlr::makeLayoutArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("layoutContentArea"));
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(makeDataPane(area), 1);
    return area;
}

void DataWinCtlr::loadLayout(const LayoutFileIO& record) {
    loadDataRecord(record);
}

void DataWinCtlr::saveLayout(LayoutFileIO& record) {
    saveDataRecord(record);
}

bool DataWinCtlr::pressBurn(QObject* sender) {
    // A layout that fails the content check never begins an attempt.
    return checkContent() && beginDataAttempt(sender);
}

void DataWinCtlr::BSstartDiscBurn(QObject* sender) {
    startDataBurn(sender);
}

}  // namespace tvx::gui
