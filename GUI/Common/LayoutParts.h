// How the parts of a layout window meet. The window (GUI/Window) is assembled from a destination
// bar, a burn flow and the content parts its kind holds (a data area, an audio area, the copy's
// source); the parts never include the window: each asks it through `LayoutHost`, and a content
// part answers the burn flow through `ContentPart`.
#pragma once

#include <QStringList>
#include <cstdint>
#include <vector>

#include "GUI/DataModels/BurnOptionRules.h"
#include "GUI/DataModels/LayoutTraits.h"
#include "GUI/DataModels/PreBurnCheck.h"
#include "engine/burn/BurnProcess.h"
#include "engine/device/DeviceConnection.h"

class QMainWindow;
class FS_ContentLock;
struct GDT_DiscInfo;

namespace tvx::appkit {
class Document;
}

namespace tvx::gui {

// The image writer's reference (the disc-image pseudo-drive).
inline constexpr DC_DeviceRef kImageWriterRef = 0xFFFFFFFF;

// What a part asks of the window it sits in.
class LayoutHost {
  public:
    virtual const LayoutTraits& traits() const = 0;
    // The window the part's sheets, alerts and panels belong to.
    virtual QMainWindow* hostWindow() = 0;
    virtual appkit::Document* hostDocument() const = 0;
    // An attempt of the window lives (from its acceptance to its result's OK).
    virtual bool layoutInUse() const = 0;
    // The chosen destination (the attempt's while one lives).
    virtual DC_DeviceRef destinationRef() const = 0;
    // Held while a worker reads the layout's content.
    virtual FS_ContentLock& contentLock() = 0;
    // A refusal of the press: a beep and an alert sheet with "OK".
    virtual void refuseBurn(const char* titleKey, const char* messageKey) = 0;
    // The part's content or totals changed: the other parts' totals, the size against the
    // destination's room and Burn follow.
    virtual void contentChanged() = 0;

  protected:
    ~LayoutHost() = default;
};

// What the options sheet's notes are told of the burn to come.
struct BurnNoteFacts {
    bool toDrive = false;                // false: the image writer
    const GDT_DiscInfo* disc = nullptr;  // the destination's disc; null: none
    bool writeContinue = false;          // the writer takes no CD-Text without session at once
    OptionSwitch cdTextSwitch;           // the sheet's CD-Text switch as it stands
    bool encodeCDText = false;           // the burn writes CD-Text
    const std::vector<BP_ShortTrack>* shortTracks = nullptr;  // padded to 4 s, from the sizing
};

// What a content part tells the burn flow: its say over the press and Burn, and its share of the
// burn (its kind, its content, its part of the settings, its notes). The flow knows the parts by
// this alone.
class ContentPart {
  public:
    // ---- The press ----
    // Before the press looks at the layout: what the part still holds in hand is settled (a check
    // of its sources still running, a preview playing, an open drawer).
    virtual void settleForPress() {}
    // The press's check of the content: false, with its alert, when there is nothing to burn.
    virtual bool checkContent() = 0;
    // The part's own say over Burn now.
    virtual bool canBurn() const { return true; }
    // The part's controls follow the attempt: off while it lives, back as they were at its end.
    virtual void setInUse(bool inUse) = 0;
    // The press and the sheets' ends leave nothing chosen in the part.
    virtual void clearSelection() {}

    // ---- The burn ----
    // The kind of burn process the part's content makes (kBP_KindData, kBP_KindAudio); a part whose
    // disc takes in the others' content (the tracks beside a data session) answers for the whole.
    virtual std::uint32_t burnKind() const = 0;
    // Its content, for the file check, the sizing and the missing-files list.
    virtual void addContent(LayoutContent& content) const = 0;
    // Its share of the value the sizing plans with: the format and its switches.
    virtual void addAcceptedSettings(BP_Settings& /*s*/) const {}
    // Its share of the burn's settings at the start, `chosen` holding the options sheet's choices.
    virtual void addSettings(BP_Settings& s, const BP_Settings& chosen) const = 0;
    // The options sheet's CD-Text decision: true when the part holds CD-Text to write (its empty
    // fields then read "-").
    virtual bool prepareCDText() { return false; }
    // The options sheet's lines on what the burn does otherwise than the part shows.
    virtual QStringList optionNotes(const BurnNoteFacts& /*facts*/) const { return {}; }
    // After a failed burn, the part's sources its reader cannot take now, one line each.
    virtual QStringList unreadableSources() const { return {}; }
    // The missing-files sheet replaced or removed items of the part.
    virtual void contentEdited() {}

  protected:
    ~ContentPart() = default;
};

}  // namespace tvx::gui
