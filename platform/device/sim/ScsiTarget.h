// The drive end of a simulated command channel: something that answers SCSI commands. The
// simulated MMC drive of platform/simdrive implements it; so does the small ScriptedTarget.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/Scsi.h"

namespace tvx::device {

class ScsiTarget {
  public:
    virtual ~ScsiTarget() = default;

    // Runs one command to its end and answers it. Data moves through request.buffer; the result's
    // `transferred` tells how many bytes did. Never waits in real time: a drive that is busy
    // answers NOT READY, as real drives do.
    virtual ScsiResult execute(const ScsiRequest& request) = 0;

    // What the registry shows of the medium, asked without a command.
    struct MediumState {
        bool isCD = false;
        bool isDVD = false;
        std::vector<std::uint8_t> toc;  // READ TOC format 2 answer, may be empty
        std::string rawImagePath;       // raw 2352-byte sectors of a read-only drive's CD, may be empty
    };
    virtual std::optional<MediumState> medium() const = 0;

    virtual bool trayOpen() const = 0;
    // Opens or closes the tray as the system does; a drive whose medium removal is prevented
    // (PREVENT ALLOW MEDIUM REMOVAL) refuses to open it.
    virtual PlatformStatus setTray(bool open) = 0;

    // The target calls this whenever its medium appears or goes away (a load, an eject, a test
    // inserting a disc). Set by the back-end.
    void setMediumListener(std::function<void()> listener) { mediumListener_ = std::move(listener); }

  protected:
    void mediumChanged() {
        if (mediumListener_) mediumListener_();
    }

  private:
    std::function<void()> mediumListener_;
};

// A small target for drive-layer tests: answers TEST UNIT READY, INQUIRY and MODE SENSE(10) page
// 0x2A for real and any other opcode with a scripted answer (GOOD with no data by default).
class ScriptedTarget final : public ScsiTarget {
  public:
    struct Identity {
        std::string vendor = "TVXSIM";
        std::string product = "Simulated Writer";
        std::string revision = "1.00";
    };
    struct Answer {
        std::uint8_t taskStatus = kTaskGood;
        std::uint8_t key = 0, asc = 0, ascq = 0;
        std::vector<std::uint8_t> data;  // data-in bytes
    };

    ScriptedTarget();
    explicit ScriptedTarget(Identity identity, std::uint16_t bufferSizeKB = 2048);

    ScsiResult execute(const ScsiRequest& request) override;
    std::optional<MediumState> medium() const override;
    bool trayOpen() const override { return trayOpen_; }
    PlatformStatus setTray(bool open) override;

    void setAnswer(std::uint8_t opcode, Answer answer) { answers_[opcode] = std::move(answer); }
    // Asked first for every command (also those answered for real); an answer it gives wins. For
    // answers that depend on the CDB: a track number, a TOC format, a mode page.
    using Responder = std::function<std::optional<Answer>(const ScsiRequest&)>;
    void setResponder(Responder responder) { responder_ = std::move(responder); }
    // Inserts (closing the tray) or removes a medium; tells the listener.
    void insertMedium(MediumState state);
    void removeMedium();
    // When set, MODE SENSE page 0x2A is answered with this page code byte instead of 0x2A.
    void setCapabilitiesPageCode(std::uint8_t code) { pageCode_ = code; }
    void setBufferSizeKB(std::uint16_t kb) { bufferKB_ = kb; }

  private:
    static ScsiResult answer(const ScsiRequest& q, const Answer& a);

    Identity identity_;
    std::uint16_t bufferKB_;
    std::uint8_t pageCode_ = 0x2A;
    bool trayOpen_ = false;
    bool prevent_ = false;
    std::optional<MediumState> medium_;
    std::optional<Answer> answers_[256];
    Responder responder_;
};

}  // namespace tvx::device
