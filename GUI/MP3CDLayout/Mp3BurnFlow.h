// The MP3 CD layout's burn flow: its press first encodes the layout's other audio files to
// temporary MP3 files through the window's encoding sheet (later burns reuse them), then presses
// again and burns the tree as a data disc; with the autorun switch on, "autorun.inf", "Play.exe"
// and a playlist join the disc's root for the burn. Every attempt that ends, however it ends,
// leaves the layout at rest.
#pragma once

#include "GUI/BurnFlow/BurnFlow.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

class Mp3DataArea;
class Mp3EncoderWindowController;
class Mp3LayoutModel;

class Mp3BurnFlow : public BurnFlow {
    Q_OBJECT
  public:
    Mp3BurnFlow(LayoutHost& host, DestinationBar& bar, appkit::BusyCounter& busy, QObject* parent);
    ~Mp3BurnFlow() override;

    // The window's data area and its encoding sheet's runs, once made.
    void setUp(Mp3DataArea* area, Mp3EncoderWindowController* encoder);

  protected:
    bool pressContent(QObject* sender) override;
    void backAtRest() override;
    // The layout is sized as the MP3 CD it is (its burn is a data disc's).
    std::uint32_t sizingKind() const override { return kBP_KindDataSizing; }

  private:
    Mp3LayoutModel* model() const;
    // The end of this window's encoding run.
    void encodingFinished(const Notification& note);
    // While the files are encoded the destination is held.
    void setPreparing(bool on);

    Mp3DataArea* area_ = nullptr;
    Mp3EncoderWindowController* encoder_ = nullptr;
    NotificationCenter::Token encodedToken_ = 0;
};

}  // namespace tvx::gui
