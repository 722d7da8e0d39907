#include "GUI/MP3CDLayout/Mp3WinCtlr.h"

#include <QComboBox>

#include "GUI/AudioArea/Mp3EncoderWindowController.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/content/ContentTree.h"

namespace tvx::gui {

Mp3WinCtlr::Mp3WinCtlr() : LayoutWindow(layoutTraits(LayoutKind::MP3)) {}

Mp3WinCtlr::~Mp3WinCtlr() {
    if (encodedToken_) NotificationCenter::defaultCenter().removeObserver(encodedToken_);
    // Our temporary MP3s go with the window; a user's file never.
    if (Mp3LayoutModel* model = mp3Model()) model->cleanEncodedFiles();
}

DataArea* Mp3WinCtlr::makeDataArea() {
    return new Mp3DataArea(*this, this);
}

Mp3LayoutModel* Mp3WinCtlr::mp3Model() const {
    return dataArea() ? mp3Area()->mp3Model() : nullptr;
}

void Mp3WinCtlr::setUpLayout() {
    mp3Area()->setUpSwitches();
    encodedToken_ = NotificationCenter::defaultCenter().addObserver(
        kMp3FinishedEncodingNotification, nullptr, [this](const Notification& n) { mp3EncodingFinished(n); });
}

void Mp3WinCtlr::loadLayout(const LayoutFileIO& record) {
    loadParts(record);
    mp3Area()->layoutLoaded();
}

void Mp3WinCtlr::backAtRest() {
    Mp3LayoutModel* model = mp3Model();
    if (!model) return;
    model->beginTreeChange();
    if (!model->atRest()) model->swapDictWithTree(false);
    model->reload();
    if (model->isAutorunMP3CD()) model->deleteAutoRunMP3CDNodes();
    refreshData();
}

void Mp3WinCtlr::setPreparing(bool on) {
    const DC_DeviceRef dst = destinationRef();
    if (dst != kDC_NoDevice && dst != kDC_ImageDeviceRef && g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(dst, on ? kDriveBusy : kDriveReady);
        NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
    }
    destinationPopUp()->setEnabled(!on);
}

bool Mp3WinCtlr::pressBurn(QObject* sender) {
    Mp3LayoutModel* model = mp3Model();
    if (sender) {
        // No attempt lives here (the press refuses while one does): a prepared layout left by an
        // attempt that never began (an image path not confirmed) comes back to rest first.
        if (!model->atRest()) backAtRest();
        model->swapDictWithTree(true);
    }
    if (!model->nodesToEncode().empty()) {
        setPreparing(true);
        mp3Encoder()->startEncodingFile(model->encodeJob(), Mp3LayoutModel::temporaryFolders(), window());
        return true;
    }
    if (!dataArea()->checkContent()) {
        backAtRest();
        return false;
    }
    if (discInfo() && discInfo()->isDVD) {
        refuseBurn("DVD Media Not Supported", "Insert Writable CD");
        eject();
        backAtRest();
        return false;
    }
    if (mp3Area()->autorun()) model->createAutoRunMP3CDNodes();
    if (!flow().beginDataAttempt()) {
        backAtRest();
        return false;
    }
    return true;
}

void Mp3WinCtlr::startDiscBurn(QObject* sender) {
    flow().startData(sender);
}

void Mp3WinCtlr::mp3EncodingFinished(const Notification& note) {
    if (!isWindowLoaded() || note.sender != window()) return;
    Mp3LayoutModel* model = mp3Model();
    const audio::Mp3EncodeResult r = mp3Encoder()->lastResult();
    setPreparing(false);
    if (!r.cancelled && !r.failed && r.numEncoded > 0) {
        model->clearNodesArray();
        model->beginTreeChange();
        model->refreshQueuedNodes();
        model->reload();
        flow().press(nullptr);
    } else {
        if (r.failed) refuseMp3Encoding(r);
        backAtRest();
    }
    refreshData();
}

}  // namespace tvx::gui
