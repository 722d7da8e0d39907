// The disc copy's burn flow: the copy's road from the press (decideCopy), its options and its
// write mode on a CD writer, the source-drive speed test before a drive-to-drive copy (its sheets
// and timer), and the copies through a temporary image (one drive as source and destination, or
// to disk first): the read with its processing sheet, the wait for a blank disc or the options
// sheet, the write. The run's own steps are the copy job's (GUI/DataModels/CopyJob); the copy
// window starts the flow with Burn, watches it (`copying`) and takes it down with the window.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/DataModels/CopyJob.h"

namespace tvx::gui {

class SourceSpeedQuestionSheet;
class SourceSpeedTestSheet;
struct CopyDecision;

// What the copy's flow asks of the copy window's source side.
class CopySourceSide {
  public:
    // The source's drive area: a drive, or the image reader and its image.
    virtual DestinationBar& sourceBar() = 0;
    // The copy-to-disk-first box is on.
    virtual bool copyToDiskFirst() const = 0;
    // An image source the engine cannot read: its alert; true when the image is refused.
    virtual bool refuseUnreadableImage(const QString& path) = 0;
    // The source chosen before a run through a temporary image is chosen again.
    virtual void restoreSource(DC_DeviceRef ref) = 0;

  protected:
    ~CopySourceSide() = default;
};

class CopyBurnFlow : public BurnFlow {
    Q_OBJECT
  public:
    CopyBurnFlow(LayoutHost& host, DestinationBar& bar, appkit::BusyCounter& busy, QObject* parent);
    ~CopyBurnFlow() override;

    // The window's source side, once made.
    void setSourceSide(CopySourceSide& side);
    void makeSheets(QMainWindow* window) override;
    // A speed test in hand stops, a read still running is stopped and waited for, its image goes,
    // and the drives the copy held are free again.
    void windowGoing() override;
    // A run through a temporary image or a speed test goes on, between attempts too.
    bool copying() const;

  protected:
    bool pressContent(QObject* sender) override;
    // The copy's burn process on its road, then the shared start.
    void startBurn(QObject* sender) override;
    // The second phase ended or was given up: the source chosen before the run comes back and the
    // image goes.
    void burnEnded(int result) override;
    void cancelOptions() override;
    void cancelFileCheck() override;
    void cancelBlankDiscWait() override;
    bool refuseSource() override;
    void resultDismissed() override;
    // The blocks at the end of tracks that could not be read and were written as silence, by this
    // run and by the read into a temporary image before it.
    QStringList runWarnings(std::uint32_t ref) override;
    // The write mode the engine will use: a copy to a CD is written session at once wherever the
    // drive can; where it cannot, the sheet says what the track-at-once copy loses.
    void fitOptionRules(BurnOptionRules& rules) override;
    QString optionsNotice() override;
    QString optionsRefusal() override;
    // A copy's attempts are never sized.
    std::uint32_t sizingKind() const override { return kBP_KindCopy; }

  private:
    DestinationBar& source() const { return side_->sourceBar(); }
    // The copy's destination drive when it writes a CD; 0 for the image writer or a DVD.
    DC_DeviceRef cdWriter() const;
    CopyWriteMode writeMode() const;
    void refuseWithDecision(const CopyDecision& d);
    void startImageCopy();
    void beginImageCopy();
    void openCopyOptions();
    // The engine plans the copy as the options sheet opens, or before a copy to an image file: what
    // it will do otherwise than the source holds is shown on the sheet, below the write mode's
    // note, or asked about before the image is written; a plan it refuses is said there, and Burn
    // is out of reach.
    void learnPlanNotes();
    void setSourceReady();

    // ---- The source-drive speed test ----
    // Before the burn: false when the test runs first (the timer starts the burn after it).
    bool speedTestGate();
    void startSpeedTest();
    void speedTestEnded(const std::shared_ptr<SourceSpeedTest>& test);
    void markSpeedTestReady();
    void cancelSpeedTest();
    void takeRecommendedSpeed();
    void keepChosenSpeed();
    void giveUpAfterSpeedTest();
    void speedTestTick();

    // ---- Copies through a temporary image ----
    bool startTempImageRead(bool singleDrive);
    void tempImageTick();
    void endTempImageRead(const CopyJob::ReadState& r);
    void failTempImageRead(std::int32_t code, const MMC_SenseData& sense);
    // The run's end before its write: the image goes, the drives are idle again.
    void endTwoPhaseRun();
    void setDrivesIdle(bool singleDrive);
    // The job ends; the source no longer shows its image.
    void endJob();

    CopySourceSide* side_ = nullptr;
    DestinationBar* sourceBar_ = nullptr;  // kept for the window's going, when the side is gone
    CopyJob job_;
    QString readDiscLine_;  // the source's disc as it was shown when the run read it
    std::vector<BP_UnreadTail> phaseOneTails_;
    QStringList planNotes_;  // the engine's notes on the copy the options sheet offers
    QString planRefusal_;    // why the engine's plan refuses that copy; empty when it does not
    appkit::RepeatingTimer* readTimer_ = nullptr;

    // The speed test.
    SourceSpeedTestSheet* speedTestSheet_ = nullptr;
    SourceSpeedQuestionSheet* speedQuestionSheet_ = nullptr;
    std::shared_ptr<SourceSpeedTest> speedTest_;
    int newSpeed_ = 0;
    bool readyToBurn_ = true;
    bool doneCheckingSpeed_ = false;
    appkit::RepeatingTimer* speedTestTimer_ = nullptr;
};

}  // namespace tvx::gui
