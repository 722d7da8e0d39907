/*
 * Carries one burn of the MP3 layout through up to two passes. A press with a sender swaps the
 * model into its burn state; if files wait to be encoded, the encoder is started and control
 * returns, and encodingFinished later presses again with a null sender, which skips the swap.
 * Refused and failed passes go through backAtRest, which undoes the swap. setUp has to come before
 * a press, which uses both the area and the encoder.
 */
#include "GUI/MP3CDLayout/Mp3BurnFlow.h"

#include <QComboBox>
#include <QMainWindow>

#include "GUI/AudioArea/Mp3EncoderWindowController.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutTraits.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/MP3CDLayout/Mp3DataArea.h"
#include "engine/burn/answers/DiscAnswers.h"

namespace tvx::gui {

Mp3BurnFlow::Mp3BurnFlow(LayoutHost& host, DestinationBar& bar, appkit::BusyCounter& busy, QObject* parent)
    : BurnFlow(host, layoutTraits(LayoutKind::MP3), bar, busy, parent) {}

Mp3BurnFlow::~Mp3BurnFlow() {
    // The observer captures this object, so it must be gone before the members are; a zero token
    // means setUp never registered one.
    if (encodedToken_) NotificationCenter::defaultCenter().removeObserver(encodedToken_);
}

void Mp3BurnFlow::setUp(Mp3DataArea* area, Mp3EncoderWindowController* encoder) {
    area_ = area;
    encoder_ = encoder;
    if (!encodedToken_)
        encodedToken_ = NotificationCenter::defaultCenter().addObserver(
            kMp3FinishedEncodingNotification, nullptr,
            [this](const Notification& n) { encodingFinished(n); });
}

Mp3LayoutModel* Mp3BurnFlow::model() const {
    return area_ ? area_->mp3Model() : nullptr;
}

// The swap is its own inverse, so it runs only when the model is in the burn state; at rest a
// second call leaves the paths alone.
void Mp3BurnFlow::backAtRest() {
    Mp3LayoutModel* m = model();
    if (!m) return;
    m->beginTreeChange();
    if (!m->atRest()) m->swapDictWithTree(false);
    m->reload();
    if (m->isAutorunMP3CD()) m->deleteAutoRunMP3CDNodes();
    area_->refresh();
}

void Mp3BurnFlow::setPreparing(bool on) {
    const DC_DeviceRef dst = destinationBar().ref();
    if (dst != kDC_NoDevice && dst != kDC_ImageDeviceRef && g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(dst, on ? kDriveBusy : kDriveReady);
        NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
    }
    destinationBar().popUp()->setEnabled(!on);
}

bool Mp3BurnFlow::pressContent(QObject* sender) {
    Mp3LayoutModel* m = model();
    if (sender) {
        // No attempt lives here (the press refuses while one does): a prepared layout left by an
        // attempt that never began (an image path not confirmed) comes back to rest first.
        if (!m->atRest()) backAtRest();
        m->swapDictWithTree(true);
    }
    // True here means the press is under way, not that a burn has begun: encodingFinished
    // continues it.
    if (!m->nodesToEncode().empty()) {
        setPreparing(true);
        encoder_->startEncodingFile(m->encodeJob(), Mp3LayoutModel::temporaryFolders(), window());
        return true;
    }
    if (!area_->checkContent()) {
        backAtRest();
        return false;
    }
    const GDT_DiscInfo* disc = destinationBar().discInfo();
    if (disc && disc->isDVD) {
        host().refuseBurn("DVD Media Not Supported", "Insert Writable CD");
        destinationBar().eject();
        backAtRest();
        return false;
    }
    if (area_->autorun()) m->createAutoRunMP3CDNodes();
    if (!beginDataAttempt()) {
        backAtRest();
        return false;
    }
    return true;
}

void Mp3BurnFlow::encodingFinished(const Notification& note) {
    // The observer is registered for every sender, so runs of other windows arrive here too.
    if (!window() || note.sender != window()) return;
    Mp3LayoutModel* m = model();
    const audio::Mp3EncodeResult r = encoder_->lastResult();
    setPreparing(false);
    if (!r.cancelled && !r.failed && r.numEncoded > 0) {
        // The queue must be empty before the second press, or that press would start encoding
        // again; the map of temporary files stays for later burns.
        m->clearNodesArray();
        m->beginTreeChange();
        m->refreshQueuedNodes();
        m->reload();
        press(nullptr);
    } else {
        if (r.failed) Mp3EncoderWindowController::showFailure(window(), r);
        backAtRest();
    }
    area_->refresh();
}

}  // namespace tvx::gui
