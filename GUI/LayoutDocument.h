// What the six layout document classes share: the document holds its layout document record for
// its window controller, which fills its window from it once the window exists and fills a fresh
// record on saving. A file that is no layout record opens as an empty layout and is never saved
// over without asking.
#pragma once

#include <memory>
#include <optional>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "platform/appkit/Document.h"

namespace tvx::gui {

// The signature every layout record carries.
inline constexpr const char* kLayoutSignature = kLayoutFileSignature;

class LayoutDocument : public appkit::Document {
    Q_OBJECT
  public:
    // Reads the file as outside input (a regular file of bounded size, an XML property list of
    // bounded depth whose getters check every type).
    bool readFromFile(const QString& path, const QString& type, QString* error) override;
    bool loadData(const QByteArray& bytes, const QString& type) override;
    std::optional<QByteArray> dataOfType(const QString& type, QString* why = nullptr) override;
    void makeWindowControllers() override;
    const std::shared_ptr<LayoutFileIO>& layoutFile() const { return layoutFile_; }

  protected:
    virtual BaseLayoutWinCtlr* makeController() = 0;
    virtual void prepareController(BaseLayoutWinCtlr*) {}

  private:
    void take(std::shared_ptr<LayoutFileIO> record, const QString& what);

    std::shared_ptr<LayoutFileIO> layoutFile_;
};

}  // namespace tvx::gui
