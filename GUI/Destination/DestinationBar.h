// The drive area of a layout window: the pop-up of drives, the chosen one's picture, status and
// medium, Eject, and the image file that stands in for a drive. A window's destination (the writers
// and the image writer, with Erase or Change Image, and Burn) and the copy window's source (the
// readers and the image reader, with Change Image, the sessions and tracks of the disc it reads,
// and the copy's own box under its buttons) are each one of these: the bar's side says which.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "GUI/Common/LayoutParts.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "engine/device/DeviceConnection.h"
#include "platform/core/Status.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QStackedLayout;
class QWidget;
struct GDT_DiscInfo;
struct MMC_SenseData;

namespace tvx::gui {

class ElidedLabel;

class DestinationBar : public QObject {
    Q_OBJECT
  public:
    enum class Side { Destination, Source };
    // The name the source's image is shown under in place of its path, and the tool tip.
    struct ShownName {
        QString text;
        QString toolTip;
    };

    explicit DestinationBar(LayoutHost& host, QObject* parent = nullptr);
    DestinationBar(LayoutHost& host, Side side, QObject* parent);
    ~DestinationBar() override;

    // The area; the source's `underButtons` (the copy's own box) goes where the destination's Burn is.
    QFrame* makeArea(QWidget* parent, QWidget* underButtons = nullptr);
    Side side() const { return side_; }

    DC_DeviceRef ref() const { return ref_; }
    const QString& imagePath() const { return imagePath_; }
    // The destination's disc, read at the press (null for the image writer or no disc); the
    // source's, read as its status is shown (a drive's disc, or the image reader's image).
    const GDT_DiscInfo* discInfo() const { return discInfo_.get(); }
    // The status of READ DISC INFORMATION (its sense in *sense); 0 for the image pseudo-drives.
    tvx::Status rereadDiscInfo(MMC_SenseData* sense = nullptr);
    QComboBox* popUp() const { return popUp_; }
    QPushButton* burnButton() const { return burnButton_; }
    QPushButton* ejectButton() const { return ejectButton_; }
    QPushButton* eraseButton() const { return eraseButton_; }
    QPushButton* changeImageButton() const { return changeImageButton_; }
    // The medium line as shown ("Mixed Mode Disc, 45.0 MB Used").
    QString discLine() const;

    // The pop-up lists the drives again, keeping the chosen one; during an attempt the destination
    // stays what the attempt writes to.
    void listDrives();
    // A drive the bar names that the drive list no longer holds (unplugged during an attempt, which
    // keeps it) gives way: the drives are listed again and the pop-up's entry taken (not during an
    // attempt). Anything else stays; true when the drives were listed again.
    bool relistIfGone();
    // The pop-up's choice becomes the destination (not during an attempt); an image writer without
    // a file is given one in the Documents folder named after `documentName`.
    void takeChosen(const QString& documentName);
    // The document is given another name (Save As, before its file is written, and each time the
    // window shows a name): an image path the bar proposed after the name it last followed (or
    // `oldName`, for one read from a file), which the user never chose, follows the new one.
    void followDocumentName(const QString& oldName, const QString& newName);
    // The status, picture and medium of the destination.
    void showStatus();
    // Burn, Erase and Change Image as the window's state allows.
    void showControls(bool atRest, bool layoutCanBurn);
    // The destination as it is now can take a burn: an image file named, or a drive ready with its
    // tray closed.
    bool takesBurn() const;
    // The free bytes of the chosen disc or image volume; none while unknown (no disc, no image).
    std::optional<std::uint64_t> freeBytes() const;

    // Restores the pop-up's choice and the image file from a record / writes them into one.
    void restore(const LayoutFileIO& record);
    void save(LayoutFileIO& record) const;
    // The burn start's check of an image destination not confirmed in this area's save panel.
    void confirmImage(std::function<void(bool)> done);
    // The image files a destination may not name (the copy's own source); true takes it.
    void setImageAcceptor(std::function<bool(const QString&)> accept) { acceptImage_ = std::move(accept); }
    void eject();
    void erase();

    // ---- The source side ----

    // The pop-up's entry becomes the source; the window shows it once it has looked at it.
    void takeChosenSource();
    // `ref` becomes the source and its pop-up entry the chosen one (kImageWriterRef: the image reader).
    void select(DC_DeviceRef ref);
    // The image the image reader reads; its disc is read as the status is shown.
    void setImagePath(const QString& path) { imagePath_ = path; }
    // A dropped image becomes the source: false, with no image named, when the engine cannot read it.
    bool takeImage(const QString& path);
    // Asked at each showing of an image source: a name to show in place of its path, or none.
    void setImageNamer(std::function<std::optional<ShownName>(const QString&)> namer) {
        imageNamer_ = std::move(namer);
    }
    // The panel of Change Image: the destination's save panel, the source's open panel.
    void chooseImageFile();

    // The drive's tray is open. The drive list knows only that it found no disc; the drive is asked
    // then, and one that cannot say counts as open.
    static bool trayIsOpen(DC_DeviceRef ref);
    // The user's Documents folder when it exists, else the home folder, else "".
    static QString documentsFolder();

  signals:
    // The pop-up's choice changed.
    void chosen();
    // A drive's status was shown: the switches its writer offers.
    void driveShown(bool burnProof, bool sao);
    // The status was shown again: what depends on the destination follows.
    void statusShown();
    // Eject loaded or ejected the drive's tray.
    void ejected();
    // The source's open panel ended: the image chosen (empty when cancelled).
    void sourceImageChosen(const QString& path);
    // The source's image cannot be read by the engine.
    void imageUnreadable(const QString& path);

  private:
    void showImageLook(bool image);
    void showSourceStatus();
    void listSourceDrives();
    void setPicture(const QString& name);
    bool imagePanelEnded(const QString& path);
    void restoreImagePath(const QString& path);

    LayoutHost& host_;
    const Side side_ = Side::Destination;
    QComboBox* popUp_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* statusField_ = nullptr;
    ElidedLabel* discTypeField_ = nullptr;  // a path cut in the middle to the room it has
    QLabel* sessionTrackField_ = nullptr;   // the source's
    QPushButton* ejectButton_ = nullptr;
    QPushButton* eraseButton_ = nullptr;
    QPushButton* burnButton_ = nullptr;
    QPushButton* changeImageButton_ = nullptr;
    QStackedLayout* eraseOrImageSlot_ = nullptr;
    bool imageLookShown_ = false;
    bool lookChosen_ = false;

    DC_DeviceRef ref_ = 0;
    QString imagePath_;
    bool imagePathConfirmed_ = false;
    QString proposedFor_;  // the document name the unchosen image path follows; null: none yet
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<GDT_DiscInfo, FreeDeleter> discInfo_;
    std::function<bool(const QString&)> acceptImage_;
    std::function<std::optional<ShownName>(const QString&)> imageNamer_;
};

}  // namespace tvx::gui
