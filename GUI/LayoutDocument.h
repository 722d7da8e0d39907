// What the six layout document classes share: the document holds its layout document record for
// its window controller, which fills its window from it once the window exists and fills a fresh
// record on saving. A file that is no layout record opens as an empty layout and is never saved
// over without asking.
//
// Until each layout type's own window exists, a stand-in controller of the shared layout window
// shows the drive area and an empty layout area; it keeps the keys it does not edit as it read them
// and writes its type's keys with their start values when the record had none.
#pragma once

#include <QLabel>
#include <memory>
#include <optional>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "platform/appkit/Document.h"

namespace tvx::gui {

// The signature every layout record carries.
inline constexpr const char* kLayoutSignature = kLayoutFileSignature;

class LayoutStandInWinCtlr : public BaseLayoutWinCtlr {
    Q_OBJECT
  public:
    // `titleKey`: the GUIMsgs key of the layout type's title ("Data CD Title" ...).
    LayoutStandInWinCtlr(int layoutType, const char* titleKey);
    ~LayoutStandInWinCtlr() override;

    void awakeFromNib() override;
    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;
    QString windowTitleForDocumentDisplayName(const QString& name) const override;
    FS_Tree* DLgetDataTreeRef() override { return tree_; }
    FS_List* ALgetAudioListRef() override { return list_; }

    // The layout area's note (the disc copy names its source image there).
    QLabel* note() const { return note_; }

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;

  private:
    QWidget* dataPane(QWidget* parent);
    QWidget* audioPane(QWidget* parent);

    const char* titleKey_;
    FS_Tree* tree_ = nullptr;
    FS_List* list_ = nullptr;
    QLabel* note_ = nullptr;
};

class LayoutDocument : public appkit::Document {
    Q_OBJECT
  public:
    // Reads the file as outside input (a regular file of bounded size, an XML property list of
    // bounded depth whose getters check every type).
    bool readFromFile(const QString& path, const QString& type, QString* error) override;
    bool loadData(const QByteArray& bytes, const QString& type) override;
    std::optional<QByteArray> dataOfType(const QString& type) override;
    void makeWindowControllers() override;
    const std::shared_ptr<LayoutFileIO>& layoutFile() const { return layoutFile_; }

  protected:
    virtual BaseLayoutWinCtlr* makeController() = 0;
    virtual void prepareController(BaseLayoutWinCtlr*) {}

  private:
    void take(std::shared_ptr<LayoutFileIO> record, const QString& what);

    std::shared_ptr<LayoutFileIO> layoutFile_;
};

// Installs the menu bar of every application window.
void installWindowMenu(QMainWindow* window);

}  // namespace tvx::gui
