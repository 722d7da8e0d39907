// The file properties sheet of a data outline's item: its icon and title (editable), kind, size,
// dates and where its file lies (or that it was imported from an earlier session), with Cancel and
// OK. OK with an empty or all-space title, or with another item's name of the same folder, keeps the
// sheet open and says why. Escape and the close box
// are its Cancel.
#pragma once

#include <QImage>

#include "GUI/ReusableComponents/SheetDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tvx::gui {

class ElidedLabel;

class FilePropertiesSheet : public SheetDialog {
    Q_OBJECT
  public:
    struct Item {
        QString title;
        QImage icon;
        QString kind;
        QString size;
        QString created;
        QString modified;
        QString original;       // the source path, or the imported mark
        bool imported = false;  // shown in red
    };

    explicit FilePropertiesSheet(QWidget* window);

    void showItem(const Item& item);
    // OK did not take the title: the sheet stays, its note below the title saying why.
    void refuseTitle(const QString& why);
    // What OK does, for a save, close or quit of the window under the sheet.
    void commit();

  signals:
    // OK with the title as it stands in the field.
    void accepted(const QString& title);
    // Cancel, Escape or the close box.
    void cancelled();

  private:
    QLineEdit* title_;
    QLabel* icon_;
    QLabel* kind_;
    QLabel* size_;
    QLabel* created_;
    QLabel* modified_;
    ElidedLabel* original_;
    QLabel* titleNote_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

}  // namespace tvx::gui
