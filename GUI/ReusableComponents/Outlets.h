// Controls made with their two names: the outlet name (objectName), by which the code and the tests
// find them, and the accessible name a screen reader says, from the string tables. Labels show
// plain text: what they show often comes from outside (file and drive names).
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "platform/appkit/Strings.h"

namespace tvx::gui {

template <typename W>
W* outlet(W* widget, const char* name, const QString& spoken) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(spoken);
    return widget;
}

// A button titled and spoken by `titleKey`.
inline QPushButton* outletButton(QWidget* parent, const char* name, const char* titleKey) {
    const QString title = appkit::guiMsg(titleKey);
    return outlet(new QPushButton(title, parent), name, title);
}

inline QCheckBox* outletCheckBox(QWidget* parent, const char* name, const char* titleKey) {
    const QString title = appkit::guiMsg(titleKey);
    return outlet(new QCheckBox(title, parent), name, title);
}

// A label of plain text, spoken as `spokenKey` says what it shows.
inline QLabel* outletLabel(QWidget* parent, const char* name, const char* spokenKey) {
    auto* label = outlet(new QLabel(parent), name, appkit::guiMsg(spokenKey));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The caption beside `field`: a screen reader says it as the field's name (it is the field's buddy).
inline QLabel* captionFor(QWidget* field, const char* captionKey) {
    auto* caption = new QLabel(appkit::guiMsg(captionKey), field->parentWidget());
    caption->setBuddy(field);
    return caption;
}

// The buttons of a named area say whose they are: a window with two drive areas has two Ejects.
inline void describeButtonsBy(QWidget* area) {
    for (QAbstractButton* b : area->findChildren<QAbstractButton*>())
        if (b->accessibleDescription().isEmpty()) b->setAccessibleDescription(area->accessibleName());
}

inline QLineEdit* outletField(QWidget* parent, const char* name, const char* spokenKey) {
    return outlet(new QLineEdit(parent), name, appkit::guiMsg(spokenKey));
}

}  // namespace tvx::gui
