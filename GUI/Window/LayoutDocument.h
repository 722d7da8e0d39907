// The layout document of every kind: the document holds its layout document record for its window
// controller (made by the kind's function, `makeLayoutWindow`), which fills its window from it once
// the window exists and fills a fresh record on saving. A file that is no layout record opens as an
// empty layout and is never saved over without asking.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "GUI/DataModels/LayoutFileIO.h"
#include "GUI/Window/LayoutWindow.h"
#include "platform/appkit/Document.h"

namespace tvx::gui {

// The signature every layout record carries.
inline constexpr const char* kLayoutSignature = kLayoutFileSignature;

class LayoutDocument : public appkit::Document {
    Q_OBJECT
  public:
    using MakeWindow = std::function<LayoutWindow*()>;
    explicit LayoutDocument(MakeWindow makeWindow) : makeWindow_(std::move(makeWindow)) {}

    // Reads the file as outside input (a regular file of bounded size, an XML property list of
    // bounded depth whose getters check every type).
    bool readFromFile(const QString& path, const QString& type, QString* error) override;
    bool loadData(const QByteArray& bytes, const QString& type) override;
    std::optional<QByteArray> dataOfType(const QString& type, QString* why = nullptr) override;
    void makeWindowControllers() override;
    const std::shared_ptr<LayoutFileIO>& layoutFile() const { return layoutFile_; }

  protected:
    virtual void prepareController(LayoutWindow*) {}

  private:
    void take(std::shared_ptr<LayoutFileIO> record, const QString& what);

    MakeWindow makeWindow_;
    std::shared_ptr<LayoutFileIO> layoutFile_;
    QString savedPath_;  // the file the window was last named after
};

}  // namespace tvx::gui
