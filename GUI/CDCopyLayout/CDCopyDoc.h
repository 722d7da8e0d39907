// Disc-copy documents: a copy layout read from its file, or a disc-image file opened as the source
// of a copy ("CD Image"), which is only ever read: its Save is a Save As of a copy layout.
#pragma once

#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"
#include "GUI/Window/LayoutDocument.h"

namespace tvx::gui {

inline constexpr const char* kCDImageType = "CD Image";

class CDCopyDoc : public LayoutDocument {
  public:
    CDCopyDoc() : LayoutDocument([] { return new CDCopyWinCtlr; }) {}
    bool readFromFile(const QString& path, const QString& type, QString* error) override;
    const QString& cdImageReaderPath() const { return cdImageReaderPath_; }

  protected:
    void prepareController(LayoutWindow* c) override;

  private:
    QString cdImageReaderPath_;
};

}  // namespace tvx::gui
