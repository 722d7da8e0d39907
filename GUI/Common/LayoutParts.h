// How the parts of a layout window meet. The window (GUI/Window) is assembled from a destination
// bar, a burn flow and the content parts its kind holds (a data area, an audio area, the copy's
// source); the parts never include the window: each asks it through `LayoutHost`, and a content
// part answers the burn flow through `ContentPart`.
#pragma once

#include <cstdint>

#include "GUI/DataModels/LayoutTraits.h"
#include "engine/device/DeviceConnection.h"

class QMainWindow;
class FS_ContentLock;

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

// What a content part tells the burn flow.
class ContentPart {
  public:
    // The press's check of the content: false, with its alert, when there is nothing to burn.
    virtual bool checkContent() = 0;
    // The part's own say over Burn now.
    virtual bool canBurn() const { return true; }
    // The part's controls follow the attempt: off while it lives, back as they were at its end.
    virtual void setInUse(bool inUse) = 0;
    // The press and the sheets' ends leave nothing chosen in the part.
    virtual void clearSelection() {}

  protected:
    ~ContentPart() = default;
};

}  // namespace tvx::gui
