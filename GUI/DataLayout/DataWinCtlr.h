// The data layout window: one tree of files and folders burned as one data session in the chosen
// file-system format, to a disc in a drive or to a disc-image file.
#pragma once

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/DataBurnSetup.h"

namespace tvx::gui {

class DataWinCtlr : public BaseLayoutWinCtlr {
    Q_OBJECT
  public:
    DataWinCtlr();
    ~DataWinCtlr() override;

    void awakeFromNib() override;
    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;
    // "<Data CD> - <name>"; the disc takes the document's name as its title.
    QString windowTitleForDocumentDisplayName(const QString& name) const override;
    void BSToggleSmartSwitch(QObject* sender) override;
    // The burn press: the shared checks, then the content, the medium, the speed and the keys.
    bool BSburnDisc(QObject* sender) override;
    // The burn start: a data burn process set up in the window's order, then started.
    void BSstartDiscBurn(QObject* sender) override;

    // What a burn of this window takes (destination, tree, format, switches, speed, cache).
    DataBurnSettings burnSettings() const;
    // Creates the burn process's settings in the window's order (a recorder in tests).
    void setUpBurnProcess(BurnSetterCalls& calls, std::uint32_t ref) const;
    // The setters every data window's burn start goes through: the engine's unless a test puts a
    // recorder in front of them (nullptr: the engine's again).
    static void setBurnSetterCalls(BurnSetterCalls* calls);
    // The data window's content check of the burn press: false, with its alert, for an empty tree.
    bool checkContent();

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
    // The record's data keys, with or without "Data File Format" (the MP3 window has no format).
    void loadDataRecord(const LayoutFileIO& record, bool withFormat);
    void saveDataRecord(LayoutFileIO& record, bool withFormat);
    // The GUIMsgs key of the layout type's title in the window title.
    virtual const char* layoutTitleKey() const { return "Data CD Title"; }

  private:
    // The document name the disc was last titled from: only a new name retitles the disc (the
    // title is asked for again at every change of the edited mark as well).
    mutable QString titledFrom_;
};

}  // namespace tvx::gui
