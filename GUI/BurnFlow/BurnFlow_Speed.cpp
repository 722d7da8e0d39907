// The write speeds offered for the destination's medium and the speed the options sheet's slider
// stands for: the drive's speeds within the medium's range, and the recommendation's rules.
#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

tvx::Status askTheMedium(DC_DeviceRef ref, int* writeOnce, std::uint16_t* lowest, std::uint16_t* highest,
                         MMC_SenseData* sense) {
    return GDT_GetMediaSpeed(ref, writeOnce, lowest, highest, sense);
}

BurnFlow::MediaSpeedQuery& mediaSpeedQuery() {
    static BurnFlow::MediaSpeedQuery query = &askTheMedium;
    return query;
}

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

}  // namespace

void BurnFlow::setMediaSpeedQuery(MediaSpeedQuery query) {
    mediaSpeedQuery() = query ? std::move(query) : BurnFlow::MediaSpeedQuery(&askTheMedium);
}

void BurnFlow::setupSpeedForMedium(const GDT_DiscInfo& d) {
    if (!g_updatedDeviceList) return;
    const int index = g_updatedDeviceList->getIndexOfDeviceByRef(bar_.ref());
    deviceSpeed_ = d.erasable ? (d.isDVD ? g_updatedDeviceList->driveDVDRWSpeed(index)
                                         : g_updatedDeviceList->driveCDRWSpeed(index))
                              : (d.isDVD ? g_updatedDeviceList->driveDVDRSpeed(index)
                                         : g_updatedDeviceList->driveCDRSpeed(index));
    setupSpeedSlider();
}

void BurnFlow::offerSpeedsForMedium(const GDT_DiscInfo& d) {
    setupSpeedForMedium(d);
    optionsSheet_->setRecommendedOn(true);
    updateSpeed(int(SpeedSender::Setup));  // the recommendation applies at once
}

void BurnFlow::setupSpeedSlider() {
    int writeOnce = 0;
    std::uint16_t low = 0, high = 0;
    resultCode_ = mediaSpeedQuery()(bar_.ref(), &writeOnce, &low, &high, &sense_);
    const std::vector<int> speeds = offeredSpeeds(deviceSpeed_, writeOnce != 0, low, high);
    optionsSheet_->offerSpeeds(speeds);
    if (speeds.empty())
        setSpeed(0);
    else if (speeds.size() == 1)
        setSpeed(std::uint32_t(speeds.front()));
    else
        updateSpeed(int(SpeedSender::Setup));
}

bool BurnFlow::isSupportedSpeed(int speed) const {
    return optionsSheet_->isOffered(speed);
}

DC_DeviceRef BurnFlow::speedDestination() const {
    return attempt_ ? attempt_->destination().ref : bar_.ref();
}

void BurnFlow::updateSpeed(int sender) {
    BurnOptionsSheet* sheet = optionsSheet_;
    const DC_DeviceRef dst = speedDestination();
    const auto known = recommendedSpeeds_.find(dst);
    SpeedChoice c;
    c.sliderValue = sheet->position();
    c.sliderMax = sheet->highestPosition();
    c.recommendedSpeed = known == recommendedSpeeds_.end() ? -1 : known->second;
    c.recommendedOn = sheet->recommendedOn();
    SpeedFacts f;
    f.isDrive = isDrive(dst);
    if (g_updatedDeviceList && f.isDrive)
        f.usb = g_updatedDeviceList->driveInterface(g_updatedDeviceList->getIndexOfDeviceByRef(dst)) == "USB";
    f.isSupportedSpeed = [this](int speed) { return isSupportedSpeed(speed); };
    applySpeedRules(c, SpeedSender(sender), f);
    if (c.recommendedSpeed >= 0) recommendedSpeeds_[dst] = c.recommendedSpeed;
    sheet->setRecommendedOn(c.recommendedOn);
    sheet->moveTo(c.sliderValue);
    setSpeed(speedOfPosition(sheet->position()));
}

void BurnFlow::setRecommendedSpeed(int speed) {
    optionsSheet_->moveTo(BurnOptionsSheet::positionOfSpeed(speed));
    recommendedSpeeds_[speedDestination()] = speed;
    setSpeed(speedOfPosition(optionsSheet_->position()));
}

}  // namespace tvx::gui
