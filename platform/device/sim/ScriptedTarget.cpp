#include <algorithm>

#include "platform/core/ByteOrder.h"
#include "platform/device/Mmc.h"
#include "platform/device/sim/ScsiTarget.h"

namespace tvx::device {

namespace {
void copyPadded(std::uint8_t* dst, const std::string& s, std::size_t n) {
    std::fill_n(dst, n, std::uint8_t(' '));
    std::copy_n(s.begin(), std::min(n, s.size()), dst);
}

void deliver(ScsiResult& r, const ScsiRequest& q, const std::uint8_t* data, std::size_t n) {
    if (q.direction != DataDirection::FromDevice || !q.buffer) return;
    const std::size_t count = std::min<std::size_t>(n, q.length);
    std::copy_n(data, count, q.buffer);
    r.transferred = count;
}
}  // namespace

ScriptedTarget::ScriptedTarget() : ScriptedTarget(Identity{}) {}

ScriptedTarget::ScriptedTarget(Identity identity, std::uint16_t bufferSizeKB)
    : identity_(std::move(identity)), bufferKB_(bufferSizeKB) {}

ScsiResult ScriptedTarget::execute(const ScsiRequest& q) {
    ScsiResult r;
    const std::uint8_t op = q.opcode();
    if (responder_)
        if (const auto a = responder_(q)) return answer(q, *a);
    switch (op) {
        case mmc::op::kTestUnitReady:
            if (!medium_)
                mmc::setCheckCondition(
                    r, trayOpen_ ? mmc::sense::kNoMediumTrayOpen : mmc::sense::kNoMediumTrayClosed);
            return r;
        case mmc::op::kInquiry: {  // standard data, peripheral type 5 (CD/DVD)
            std::uint8_t d[36] = {};
            d[0] = 0x05;
            d[1] = 0x80;  // removable
            d[2] = 0x05;
            d[3] = 0x02;
            d[4] = 31;
            copyPadded(d + 8, identity_.vendor, 8);
            copyPadded(d + 16, identity_.product, 16);
            copyPadded(d + 32, identity_.revision, 4);
            deliver(r, q, d, std::min<std::size_t>(sizeof d, q.cdb[4]));
            return r;
        }
        case mmc::op::kPreventAllowMediumRemoval:
            prevent_ = q.cdb[4] & 1;
            return r;
        case mmc::op::kModeSense10: {
            const std::uint8_t page = q.cdb[2] & mmc::page::kCodeMask;
            if (page != mmc::page::kCapabilities) break;
            std::uint8_t d[8 + 28] = {};
            putBE16(d, sizeof d - 2);
            std::uint8_t* p = d + 8;
            p[0] = pageCode_;
            p[1] = 26;
            putBE16(p + 12, bufferKB_);
            deliver(r, q, d, std::min<std::size_t>(sizeof d, getBE16(&q.cdb[7])));
            return r;
        }
        default:
            break;
    }
    if (const auto& a = answers_[op]) return answer(q, *a);
    if (op == mmc::op::kModeSense10) {
        mmc::setCheckCondition(r, mmc::sense::kInvalidFieldInCdb);  // page not supported
        return r;
    }
    if (q.direction == DataDirection::ToDevice) r.transferred = q.length;
    return r;
}

ScsiResult ScriptedTarget::answer(const ScsiRequest& q, const Answer& a) {
    ScsiResult r;
    if (a.taskStatus != kTaskGood) {
        setCheckCondition(r, a.key, a.asc, a.ascq);
        r.taskStatus = a.taskStatus;
    } else {
        deliver(r, q, a.data.data(), a.data.size());
        if (q.direction == DataDirection::ToDevice) r.transferred = q.length;
    }
    return r;
}

std::optional<ScsiTarget::MediumState> ScriptedTarget::medium() const {
    return medium_;
}

PlatformStatus ScriptedTarget::setTray(bool open) {
    if (open == trayOpen_) return kPlatformOK;
    trayOpen_ = open;
    if (open && medium_) {
        medium_.reset();
        mediumChanged();
    }
    return kPlatformOK;
}

void ScriptedTarget::insertMedium(MediumState state) {
    trayOpen_ = false;
    medium_ = std::move(state);
    mediumChanged();
}

void ScriptedTarget::removeMedium() {
    if (!medium_) return;
    medium_.reset();
    mediumChanged();
}

}  // namespace tvx::device
