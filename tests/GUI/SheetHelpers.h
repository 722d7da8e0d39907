// What window tests ask of a window's sheets: the message key of the one in front, and closing
// them all.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QString>

#include "platform/appkit/Alert.h"

namespace tvx::test {

inline QString sheetKey(QWidget* w) {
    QDialog* d = tvx::appkit::currentSheet(w);
    return d ? d->property("tvxMessageKey").toString() : QString();
}

inline void closeSheets(QWidget* w) {
    while (QDialog* d = tvx::appkit::currentSheet(w)) {
        d->done(0);
        QCoreApplication::processEvents();
    }
}

}  // namespace tvx::test
