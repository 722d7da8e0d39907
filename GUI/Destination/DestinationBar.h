// The drive area above a layout window's content: the destination pop-up (the writers and the image
// writer), the destination's picture, status and medium, Eject, Erase or Change Image, and Burn;
// and the destination it stands for: a drive and the disc read in it at the press, or the image
// file an image burn writes.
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

class DestinationBar : public QObject {
    Q_OBJECT
  public:
    explicit DestinationBar(LayoutHost& host, QObject* parent = nullptr);
    ~DestinationBar() override;

    QFrame* makeArea(QWidget* parent);

    DC_DeviceRef ref() const { return ref_; }
    const QString& imagePath() const { return imagePath_; }
    // The destination's disc, read at the press (null for the image writer or no disc).
    const GDT_DiscInfo* discInfo() const { return discInfo_.get(); }
    // The status of READ DISC INFORMATION (its sense in *sense); 0 for the image writer.
    tvx::Status rereadDiscInfo(MMC_SenseData* sense = nullptr);
    QComboBox* popUp() const { return popUp_; }
    QPushButton* burnButton() const { return burnButton_; }
    QPushButton* ejectButton() const { return ejectButton_; }
    QPushButton* eraseButton() const { return eraseButton_; }

    // The pop-up lists the drives again, keeping the chosen one; during an attempt the destination
    // stays what the attempt writes to.
    void listDrives();
    // The pop-up's choice becomes the destination (not during an attempt); an image writer without
    // a file is given one in the Documents folder named after `documentName`.
    void takeChosen(const QString& documentName);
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

  private:
    void showImageLook(bool image);
    void chooseImageFile();
    bool imagePanelEnded(const QString& path);
    void restoreImagePath(const QString& path);

    LayoutHost& host_;
    QComboBox* popUp_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* statusField_ = nullptr;
    QLabel* discTypeField_ = nullptr;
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
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<GDT_DiscInfo, FreeDeleter> discInfo_;
    std::function<bool(const QString&)> acceptImage_;
};

}  // namespace tvx::gui
