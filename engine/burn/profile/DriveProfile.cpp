/*
 * Asks a drive what disc it holds and which ways of writing it offers, and sorts disc profiles
 * into the groups that burning distinguishes. Profile, feature and ATIP queries try the system's
 * interface first and send the MMC command themselves only when told to by kDC_ErrAskByCommand;
 * separate parsers then read the raw answer. No state is kept between calls, so each question goes
 * to the drive again. The functions that take only a profile or identity strings touch no drive.
 */
#include "engine/burn/profile/DriveProfile.h"

#include <array>
#include <cstring>

#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/answers/DriveAnswers.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/ByteOrder.h"

namespace {

// Drives that write session-at-once data through the vendor WRITE CONTINUE command. A product
// matches when it begins with one of these (two blanks between "CD-RW" and the model).
constexpr std::string_view kWriteContinueVendor = "SONY";
// The array size must equal the number of names: a surplus entry would be an empty view, and
// isWriteContinueIdentity would then match every product of the vendor.
constexpr std::array<std::string_view, 17> kWriteContinueModels = {
    "CD-RW  CRX110E", "CD-RW  CRX100E", "CD-RW  CRX120E", "CD-RW  CRX510E", "CD-RW  CRX140E",
    "CD-RW  CRX140S", "CD-RW  CRX500E", "CD-RW  CRX145S", "CD-RW  CRX145E", "CD-RW  CRX160S",
    "CD-RW  CRX160E", "CD-RW  CRX700E", "CD-RW  CRX10U",  "CD-RW  CRX75L",  "CD-RW  CRX200E",
    "CD-RW  CRX168E", "CD-RW  CRX175A",
};

constexpr std::uint16_t kConfigurationLength = 1024;
constexpr std::uint8_t kInquiryLength = 96;

}  // namespace

// Drops the status: 0 stands both for a failed query and for a drive that names no current
// profile. testWriteAnswer treats 0 as a disc the drive does not tell.
std::uint16_t getCurrentProfile(DC_DeviceRef drive) {
    std::uint16_t profile = 0;
    getCurrentProfile(drive, &profile);
    return profile;
}

tvx::Status getCurrentProfile(DC_DeviceRef drive, std::uint16_t* profile) {
    *profile = 0;
    if (drive == kDC_NoDevice || drive == kDC_ImageDeviceRef) return tvx::kErrBadArgument;
    std::array<std::uint8_t, kConfigurationLength> answer{};
    MMC_SenseData sense{};
    // The current profile stands in the header of the GET CONFIGURATION answer, ahead of the
    // feature list, so the request simply starts at feature 0.
    tvx::Status s = DC_MacX_GetConfiguration(drive, 0, 0, answer.data(), kConfigurationLength, &sense);
    if (s == kDC_ErrAskByCommand) {
        answer.fill(0);  // bytes the drive does not send stay zero
        s = MMC_GetConfiguration(drive, 0, 0, answer.data(), kConfigurationLength, &sense);
    }
    if (s != tvx::kNoErr) return s;
    if (parseCurrentProfile(answer.data(), answer.size(), profile)) return tvx::kNoErr;
    *profile = 0;
    return -1;
}

namespace {

// The drive's descriptor of one feature (GET CONFIGURATION, one feature), through the system's
// interface or else by the command; bytes the drive does not send stay zero.
tvx::Status askOneFeature(DC_DeviceRef drive, std::uint16_t code, std::array<std::uint8_t, 16>& answer) {
    // Request type 2 limits the answer to one feature: an 8-byte header and its descriptor. The
    // features asked for here have 8-byte descriptors, so 16 bytes hold it all.
    constexpr std::uint8_t kOneFeature = 2;
    answer.fill(0);
    MMC_SenseData sense{};
    tvx::Status s = DC_MacX_GetConfiguration(drive, kOneFeature, code, answer.data(), answer.size(), &sense);
    if (s == kDC_ErrAskByCommand) {
        answer.fill(0);
        s = MMC_GetConfiguration(drive, kOneFeature, code, answer.data(), answer.size(), &sense);
    }
    return s;
}

}  // namespace

// Keeps a failed query (Unknown) apart from a drive that answers without offering it (No), so a
// caller can decide for itself what silence means.
SessionAtOnceAnswer sessionAtOnceAnswer(DC_DeviceRef drive) {
    if (drive == kDC_NoDevice || drive == kDC_ImageDeviceRef) return SessionAtOnceAnswer::No;
    constexpr std::uint16_t kCDMastering = 0x002E;
    std::array<std::uint8_t, 16> answer{};
    if (askOneFeature(drive, kCDMastering, answer) != tvx::kNoErr) return SessionAtOnceAnswer::Unknown;
    // A drive that answers without the feature has none.
    return cdMasteringOffersSessionAtOnce(answer.data(), answer.size()) ? SessionAtOnceAnswer::Yes
                                                                        : SessionAtOnceAnswer::No;
}

// Whatever is not listed, 0 included, is called a DVD. Both DVD-R DL recording modes share one
// name, since the medium is the same.
std::string profileMediumName(std::uint16_t profile) {
    namespace p = tvx::mmc::profile;
    switch (profile) {
        case p::kCDROM:
            return "a CD-ROM";
        case p::kCDR:
            return "a CD-R";
        case p::kCDRW:
            return "a CD-RW";
        case p::kDVDROM:
            return "a DVD-ROM";
        case p::kDVDRSequential:
            return "a DVD-R";
        case p::kDVDRAM:
            return "a DVD-RAM";
        case p::kDVDRWRestricted:
            return "a restricted-overwrite DVD-RW";
        case p::kDVDRWSequential:
            return "a DVD-RW";
        case p::kDVDRDLSequential:
        case p::kDVDRDLJump:
            return "a DVD-R DL";
        case p::kDVDPlusRW:
            return "a DVD+RW";
        case p::kDVDPlusR:
            return "a DVD+R";
        case p::kDVDPlusRWDL:
            return "a DVD+RW DL";
        case p::kDVDPlusRDL:
            return "a DVD+R DL";
        case p::kBDRE:
            return "a BD-RE";
        default:
            return "a DVD";
    }
}

// The feature whose descriptor tells about test writing for this disc. A CD has one for each write
// mode, while the DVD-R and DVD-RW profiles listed share one whatever sessionAtOnce says. 0 means
// there is no feature to ask about, which testWriteAnswer turns into No.
std::uint16_t testWriteFeature(std::uint16_t profile, bool sessionAtOnce) {
    namespace p = tvx::mmc::profile;
    switch (profile) {
        case p::kCDR:
        case p::kCDRW:
            return sessionAtOnce ? tvx::mmc::feature::kCdMastering : tvx::mmc::feature::kCdTrackAtOnce;
        case p::kDVDRSequential:
        case p::kDVDRWSequential:
        case p::kDVDRDLSequential:
            return tvx::mmc::feature::kDvdMinusRWrite;
        default:
            return 0;
    }
}

// Tells a CD-R from a CD-RW by the ATIP, without relying on GET CONFIGURATION. 0 covers a failed
// read as well as an answer that describes no recordable CD.
std::uint16_t recordableCDProfile(DC_DeviceRef drive) {
    if (drive == kDC_NoDevice || drive == kDC_ImageDeviceRef) return 0;
    constexpr std::uint8_t kATIP = 4;
    std::array<std::uint8_t, kGDT_ATIPAnswerSize> atip{};
    MMC_SenseData sense{};
    tvx::Status s = DC_MacX_ReadTOC(drive, 0, kATIP, 0, atip.data(), std::uint16_t(atip.size()), &sense);
    if (s == kDC_ErrAskByCommand) {
        atip.fill(0);
        // Takes the buffer and format in another order than DC_MacX_ReadTOC above.
        s = MMC_GetTOC(drive, atip.data(), std::uint16_t(atip.size()), kATIP, 0, 0, &sense);
    }
    bool rewritable = false;
    if (s != tvx::kNoErr || !parseATIPDisc(atip.data(), atip.size(), &rewritable)) return 0;
    return rewritable ? tvx::mmc::profile::kCDRW : tvx::mmc::profile::kCDR;
}

namespace {

// What the drive's capabilities page says of a test write of the CD it holds.
bool capabilitiesTestWriteCD(DC_DeviceRef drive, bool rewritable) {
    constexpr std::uint8_t kCapabilitiesPage = 0x2A;
    std::array<std::uint8_t, 256> page{};
    MMC_SenseData sense{};
    // A page that cannot be read counts as no test write, so testWriteAnswer says No here, not
    // Unknown.
    if (MMC_ModeSense10(drive, kCapabilitiesPage, 0, std::uint16_t(page.size()), page.data(), &sense) !=
        tvx::kNoErr)
        return false;
    return capabilitiesOfferCDTestWrite(page.data(), page.size(), rewritable);
}

}  // namespace

TestWriteAnswer testWriteAnswer(DC_DeviceRef drive, std::uint16_t profile, bool sessionAtOnce) {
    if (drive == kDC_NoDevice || drive == kDC_ImageDeviceRef) return TestWriteAnswer::No;
    // A drive that does not tell the disc in it (one from before GET CONFIGURATION, or behind a
    // bridge that filters the answer) is believed for a CD known to be there only: one whose ATIP it
    // reads, which no DVD carries, where its capabilities page says it test-writes that CD.
    if (profile == 0) {
        // sessionAtOnce plays no part on this path: the capabilities page is asked only about the
        // kind of CD, rewritable or not.
        const std::uint16_t cd = recordableCDProfile(drive);
        if (cd == 0) return TestWriteAnswer::Unknown;
        return capabilitiesTestWriteCD(drive, cd == tvx::mmc::profile::kCDRW) ? TestWriteAnswer::Yes
                                                                              : TestWriteAnswer::No;
    }
    const std::uint16_t code = testWriteFeature(profile, sessionAtOnce);
    // Settled without a command: a DVD+RW, for example, gets code 0 and so No.
    if (code == 0) return TestWriteAnswer::No;
    std::array<std::uint8_t, 16> answer{};
    if (askOneFeature(drive, code, answer) != tvx::kNoErr) return TestWriteAnswer::Unknown;
    return featureOffersTestWrite(answer.data(), answer.size(), code) ? TestWriteAnswer::Yes
                                                                      : TestWriteAnswer::No;
}

// Unknown counts as false here; call sessionAtOnceAnswer where a failed query must be told apart.
bool writesSessionAtOnce(DC_DeviceRef drive) {
    return sessionAtOnceAnswer(drive) == SessionAtOnceAnswer::Yes;
}

bool isDVDWriteProfile(std::uint16_t profile) {
    // Relies on the MMC numbering: DVD-R to DVD+RW runs from 0x11 to 0x1A and takes in DVD-RAM and
    // the DVD-RW and DVD-R DL profiles. DVD+R, 0x1B, lies just past the range and needs its own
    // test.
    return (profile >= tvx::mmc::profile::kDVDRSequential && profile <= tvx::mmc::profile::kDVDPlusRW) ||
           profile == tvx::mmc::profile::kDVDPlusR;
}

bool profileTakesAudioCD(std::uint16_t profile) {
    // A drive that does not say what it holds is left to answer for itself.
    return profile < tvx::mmc::profile::kDVDROM;
}

// Covers the DVD-R and sequential DVD-RW family, both DL modes included. A restricted-overwrite
// DVD-RW is left out; profileWrittenOver takes it instead.
bool profileTakesReserveTrack(std::uint16_t profile) {
    return profile == tvx::mmc::profile::kDVDRSequential || profile == tvx::mmc::profile::kDVDRWSequential ||
           profile == tvx::mmc::profile::kDVDRDLSequential || profile == tvx::mmc::profile::kDVDRDLJump;
}

// Discs whose blocks can be rewritten in place. A sequential DVD-RW is rewritable too but has to
// be blanked first, so it gives false.
bool profileWrittenOver(std::uint16_t profile) {
    return profile == tvx::mmc::profile::kDVDPlusRW || profile == tvx::mmc::profile::kDVDRAM ||
           profile == tvx::mmc::profile::kDVDRWRestricted;
}

// Both comparisons are by prefix, so the blanks that pad the INQUIRY fields do not matter: vendor
// "SONY" followed by four blanks matches, as does a model name with trailing characters. A string
// shorter than the prefix never matches.
bool isWriteContinueIdentity(std::string_view vendor, std::string_view product) {
    if (vendor.substr(0, kWriteContinueVendor.size()) != kWriteContinueVendor) return false;
    for (std::string_view model : kWriteContinueModels)
        if (product.substr(0, model.size()) == model) return true;
    return false;
}

// Callable from C, hence the plain integers. A drive that cannot be identified gives 0, the same
// as one not on the list.
extern "C" std::uint32_t isSONYWriteContinueDrive(std::uint32_t drive) {
    if (drive == kDC_NoDevice || drive == kDC_ImageDeviceRef) return 0;
    std::array<std::uint8_t, kInquiryLength> inquiry{};
    MMC_SenseData sense{};
    if (MMC_Inquiry(drive, inquiry.data(), kInquiryLength, &sense) != tvx::kNoErr) return 0;
    InquiryIdentity id;
    if (!parseInquiry(inquiry.data(), inquiry.size(), &id)) return 0;
    // The lengths are given because INQUIRY's vendor and product fields are fixed at 8 and 16
    // characters, padded with blanks.
    return isWriteContinueIdentity(std::string_view(id.vendor, 8), std::string_view(id.product, 16)) ? 1 : 0;
}
