// The disc copy window: copies one disc from a source (a drive holding a disc, or an image file read
// through the image reader) to a destination (a writer with a blank disc, or an image file). The
// shared layout window gives the destination side; this window adds the source side, a second drive
// area (`DestinationBar` on its source side) above the source's track table
// (CDCopyWinCtlr_Source.cpp). The copy itself is its burn flow's (CopyBurnFlow): the copy's road,
// the source's speed test and the copies through a temporary image.
#pragma once

#include <QString>
#include <QStringList>

#include "GUI/CDCopyLayout/CopyBurnFlow.h"
#include "GUI/Window/LayoutWindow.h"

class QCheckBox;
class QMimeData;
class QTableView;

namespace tvx::gui {

class CopyTrackModel;

class CDCopyWinCtlr : public LayoutWindow, private CopySourceSide {
    Q_OBJECT
  public:
    CDCopyWinCtlr();
    ~CDCopyWinCtlr() override;

    // The document's image file, before the window loads; an empty path is ignored.
    void setImageReaderPath(const QString& path);

    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;
    // Busy from an accepted copy to the end of its run, speed test and both phases included.
    bool busy() const override;

    // A drop on the track table: local files whose first is a disc image the window opens (".kcd"
    // exactly; ".iso" and ".cue" in any case).
    static bool validateDrop(const QMimeData* data);
    // The image types the source's panel offers and drops bring ("kcd", "iso", "cue").
    static QStringList sourceImageExtensions();
    bool acceptDrop(const QMimeData* data);
    // The track table's texts.
    int numberOfRows() const;
    QString objectValue(const QString& column, int row) const;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
    void setUpLayout() override;
    void destinationChosen(QObject* sender) override;
    void deviceListDidChange(const Notification* note) override;
    void deviceStatusDidChange(const Notification* note) override;
    void layoutInUseChanged(bool inUse) override;
    bool runGoesOn() const override { return copyFlow().copying(); }
    void takeShownDrives() override;
    // The source image is never the destination (the writer empties its file first).
    bool acceptImageDestination(const QString& path) override;
    // A source to read: a drive that is ready, or an image file named.
    bool layoutCanBurn() const override;

  private:
    CopyBurnFlow& copyFlow() const { return static_cast<CopyBurnFlow&>(flow()); }

    // CopySourceSide.
    DestinationBar& sourceBar() override { return *source_; }
    bool copyToDiskFirst() const override;
    bool refuseUnreadableImage(const QString& path) override { return refuseUnreadableImage(path, true); }
    void restoreSource(DC_DeviceRef ref) override;

    QWidget* makeSourceArea(QWidget* parent);
    // The window is going: its views may still ask the track table while they are taken down.
    void detachTrackModel();
    // The source pop-up's choice: an image source without an image asks for one.
    void toggleSource();
    void applyCopyToDiskFirstRule();
    bool sourceCanBeCopied() const;
    // An image source the engine cannot read: an alert names the file and why (once per file unless
    // `always`). Answers whether the image was refused.
    bool refuseUnreadableImage(const QString& path, bool always);

    // The source: its drive or image and the disc read in it (a child of the controller).
    DestinationBar* const source_;
    QTableView* cdCopyLayoutView_ = nullptr;
    CopyTrackModel* trackModel_ = nullptr;
    QCheckBox* srcToHDFirstButton_ = nullptr;
    bool refreshingSource_ = false;
    QString refusedImagePath_;
};

}  // namespace tvx::gui
