// The data area of the windows with a data tree (data, mixed-mode, CD Extra and MP3 layouts): the
// outline and its buttons, the totals, the file properties sheet, the disc format and the options
// drawer with its identifiers and the previous-session import; the tree's keys of the layout
// document; and its share of a burn: the tree, the format and its switches, the identifiers.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "GUI/Common/LayoutParts.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "engine/content/ContentTree.h"
#include "engine/filesystems/ISO9660Identifiers.h"

class QComboBox;
class QLabel;
class QMainWindow;
class QPushButton;
class QTimer;
class QWidget;
struct FS_Tree;
class FS_Node;

namespace tvx {
struct Notification;
}

namespace tvx::gui {

class DataLayoutModel;
class DataOptionsDrawer;
class FilePropertiesSheet;
class MyOutlineView;
class SessionTableModel;

class DataArea : public QObject, public ContentPart {
    Q_OBJECT
  public:
    explicit DataArea(LayoutHost& host, QObject* parent = nullptr);

    // The pane: the buttons, the outline, the totals and the options drawer (the MP3 layout's
    // switches above them).
    virtual QWidget* makePane(QWidget* parent);
    // The sheets of the area, children of the window.
    void makeSheets(QMainWindow* window);
    // The connections, once the window exists.
    void setUp();
    // A title typed into the properties sheet still up is taken as its OK takes it (a refused one
    // keeps the sheet up, saying why).
    void commitEditing();

    DataLayoutModel* model() const;
    MyOutlineView* view() const { return view_; }
    FS_Tree* tree() const;
    // The totals again, the outline reloaded, the format's rules applied; then the window's.
    void refresh();
    // `unchecked`: nodes whose sources are still to be looked at (a tree read from a document).
    void loadTree(FS_Tree* tree, std::vector<FS_Node*> unchecked = {});
    // The tree's keys of a record (the format's only where the window offers it).
    void load(const LayoutFileIO& record);
    void save(LayoutFileIO& record);
    // Why the tree could not be stored in a record: the first item too long for one, or the memory.
    QString whyItemsCannotBeStored() const;

    // The burn's share: the format code, its CD-ROM XA mark and Apple extensions, the identifiers.
    std::uint32_t format() const { return format_; }
    bool xa() const { return xa_; }
    bool appleExt() const { return appleExt_; }
    ISO9660Identifiers isoIdentifiers() const;

    // The tree's bytes, as the totals show them.
    std::uint64_t totalSize() const { return totalSize_; }
    // The field of the data and audio disc's total (mixed mode, CD Extra); null elsewhere.
    QLabel* combinedTotalField() const { return combinedTotalField_; }
    // The size against the destination's room.
    QLabel* freeField() const { return freeField_; }

    // The destination changed: the XA switch shows what will be written there, the Session tab
    // the sessions of its disc.
    void destinationChanged();
    void closeDrawer();
    // The disc's title names the document (a rename of the tree's root).
    void rootRenamed();

    // ContentPart: the press (the source check finished, the drawer closed) and the burn's share
    // (DataArea_Burn.cpp).
    void settleForPress() override;
    bool checkContent() override;
    void setInUse(bool inUse) override;
    void clearSelection() override;
    std::uint32_t burnKind() const override;
    void addContent(LayoutContent& content) const override;
    void addAcceptedSettings(BP_Settings& s) const override;
    void addSettings(BP_Settings& s, const BP_Settings& chosen) const override;
    QStringList optionNotes(const BurnNoteFacts& facts) const override;
    void contentEdited() override;

  protected:
    // The MP3 layout keeps its own model, and its queue of files to encode right.
    virtual DataLayoutModel* makeModel();
    // The files and folders chosen in Add's panel, in their order.
    virtual void addPaths(const QStringList& paths);
    virtual void removeNodes(const std::vector<FS_Node*>& nodes);
    LayoutHost& host() const { return host_; }

  private:
    void singleClick();
    void doubleClick(const QModelIndex& clicked);
    void blankNameRefused();
    void reservedNameRefused(const QString& name);
    void takenNameRefused(const QString& name);
    void caseRenameRefused(const QString& name);
    void selectionChanged();
    void newFolder();
    void addItems();
    void removeSelected();
    void propertiesAccepted(const QString& title);
    void propertiesCancelled();
    void selectFormatItem(std::uint32_t code);
    void toggleFormat();
    void showXASwitch();
    void toggleOptions();
    // A key typed into an identifier field marks the window changed; the end of the editing
    // stores the text, or refuses one too long for the identifier.
    void identifierTyped(int identifier);
    void identifierEdited(int identifier);
    void updateSessionInfo();
    // The session tab's warning when imported items cannot go to the destination.
    void updateImportWarning(bool destinationMoved);
    void importSession();
    void removeImport();
    void postLayoutChanged();

    LayoutHost& host_;
    MyOutlineView* view_ = nullptr;
    QPushButton* newButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* optionsButton_ = nullptr;
    QComboBox* formatButton_ = nullptr;
    QLabel* totalFilesField_ = nullptr;
    QLabel* totalSizeField_ = nullptr;
    QLabel* combinedTotalField_ = nullptr;
    QLabel* freeField_ = nullptr;
    DataOptionsDrawer* optionsDrawer_ = nullptr;
    SessionTableModel* sessionModel_ = nullptr;
    std::vector<const void*> warnedSources_;  // the imports the warning was last made for
    FilePropertiesSheet* propertiesSheet_ = nullptr;
    FS_Node* propertiesNode_ = nullptr;
    int lastRowSelected_ = -1;
    // A second click on a row renames it once a double click can no longer follow; Delete, a double
    // click or another selection before then stops it.
    QTimer* renameTimer_ = nullptr;
    QString lastChosenPath_;  // the item last chosen in the add panel; the next one starts beside it
    std::uint64_t totalSize_ = 0;
    QString identifiers_[4];  // the volume set, system, publisher and preparer identifiers stored
    std::uint32_t format_ = 2;
    bool xa_ = false;
    bool appleExt_ = true;
    std::vector<std::pair<QWidget*, bool>> inUseDisabled_;
    bool acceptedDrops_ = true;
    int editTriggers_ = -1;
};

}  // namespace tvx::gui
