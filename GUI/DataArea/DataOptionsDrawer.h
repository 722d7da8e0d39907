// The data options drawer of the data, mixed-mode and CD Extra windows, along the data outline's
// right edge: the four ISO 9660 identifiers, the CD-ROM XA and Apple extension switches, and (data
// windows only) the Session tab, which lists the destination disc's data sessions and imports one
// into the layout, into a folder of its own or into the root.
#pragma once

#include <QFrame>

namespace tvx::appkit {
class Drawer;
}

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace tvx::gui {

class SessionTableModel;

class DataOptionsDrawer : public QFrame {
    Q_OBJECT
  public:
    enum class Identifier { VolumeSet, System, Publisher, Preparer };
    // The primary volume descriptor's field widths.
    static int longest(Identifier id) { return id == Identifier::System ? 32 : 128; }

    // `sessionImport`: the Session tab is offered.
    DataOptionsDrawer(QWidget* parent, bool sessionImport);

    bool isOpen() const;
    void open();
    void close();

    QString identifier(Identifier id) const;
    void setIdentifier(Identifier id, const QString& text);
    void clearIdentifierField(Identifier id);

    bool xa() const;
    void setXA(bool on);
    void setXAAvailable(bool enabled);
    bool appleExt() const;
    void setAppleExt(bool on);

    // The Session tab is the one shown.
    bool showsSessions() const;
    // The table's model (the window keeps it).
    void setSessionModel(SessionTableModel* model);
    // The table the sessions are dragged from (null without the Session tab).
    QObject* sessionTable() const;
    // The chosen session's row; -1 for none.
    int chosenSession() const;
    bool importIntoFolder() const;
    // The session tab's warning that imported items cannot go to the destination (empty: none).
    void setImportWarning(const QString& text);
    QString importWarning() const;

    // While a burn attempt lives nothing here changes.
    void setLayoutInUse(bool inUse);

  signals:
    // A key typed into an identifier field / its editing ended (Return, the focus gone).
    void identifierTyped(Identifier id);
    void identifierEdited(Identifier id);
    void xaClicked();
    void appleExtClicked();
    void sessionsShown();
    void importClicked();
    void removeImportClicked();
    void importDestinationChanged();

  private:
    QLineEdit* field(Identifier id) const;

    appkit::Drawer* drawer_;
    QTabWidget* tabs_;
    QLineEdit* volumeSet_;
    QLineEdit* system_;
    QLineEdit* publisher_;
    QLineEdit* preparer_;
    QCheckBox* xa_;
    QCheckBox* appleExt_;
    QWidget* sessionPage_ = nullptr;
    QLabel* importWarning_ = nullptr;
    QTableView* sessions_ = nullptr;
    QButtonGroup* importTo_ = nullptr;
    QPushButton* removeImport_ = nullptr;
    QPushButton* import_ = nullptr;
    // What opening the drawer added to the window's size.
    QSize grown_;
};

}  // namespace tvx::gui
