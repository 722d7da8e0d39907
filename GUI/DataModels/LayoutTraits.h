// What a layout window is, said once per document kind: what it holds and burns, which sheets and
// controls it offers, its document type and file extension. The shared window controller reads
// these values where it would otherwise ask which kind of window it is.
#pragma once

#include <cstdint>

namespace tvx::gui {

enum class LayoutKind { Data, Audio, MixedMode, CDExtra, MP3, CDCopy };

struct LayoutTraits {
    LayoutKind kind = LayoutKind::Data;
    // The layout's type number in the burn engine's sizing (1 data, 2 audio, 3 mixed mode, 4 CD
    // Extra, 5 MP3 CD, 10 disc copy): the kind of burn process a sizing creates.
    int typeCode = 1;
    const char* titleKey = "Data CD Title";  // GUIMsgs key of the window title's first part
    const char* documentType = "Data CD";    // the document type's name
    const char* extension = "tvxd";          // its files' extension

    // What the layout holds.
    bool dataTree = false;   // a data outline
    bool trackList = false;  // an audio table

    // Data area: the format pop-up, the options drawer with its identifier fields, the Session tab,
    // the combined total of a data and audio disc (as a size, or as a time for CD Extra).
    bool formatChoice = false;
    bool dataOptions = false;
    bool sessionImport = false;
    bool combinedTotal = false;
    bool combinedTotalAsTime = false;
    // The data session cannot carry the CD-ROM XA mark as the user chooses (CD Extra: always on).
    bool xaFixed = false;

    // The disc format and switches a new layout starts with; MP3 discs always burn `startFormat`
    // without XA, whatever the document says.
    std::uint32_t startFormat = 2;
    bool formatForced = false;
    bool startXA = false;
    bool startSAO = false;

    // The burn-options sheet: the CD-Text switch is offered; the smart switch turns session-at-once
    // on (audio-bearing discs and copies) or off (data discs).
    bool offersCDText = false;
    bool smartMeansSAO = false;
    // Windows of a data and an audio half show them on two tabs: the tab view's outlet name, and
    // which half comes first.
    const char* tabViewName = nullptr;
    bool audioTabFirst = false;

    // The burn buttons' keys (Ctrl and the letter) when a CD is pressed for; 0 for none.
    char burnDiscKey = 0;
    char burnSessionKey = 0;
};

// The traits of each kind.
const LayoutTraits& layoutTraits(LayoutKind kind);

}  // namespace tvx::gui
