#include "GUI/MP3CDLayout/Mp3WinCtlr.h"

#include "GUI/MP3CDLayout/Mp3BurnFlow.h"

namespace tvx::gui {

Mp3WinCtlr::Mp3WinCtlr()
    : LayoutWindow(layoutTraits(LayoutKind::MP3),
                   [](LayoutHost& host, DestinationBar& bar, appkit::BusyCounter& busy, QObject* parent) {
                       return new Mp3BurnFlow(host, bar, busy, parent);
                   }) {}

Mp3WinCtlr::~Mp3WinCtlr() {
    // Our temporary MP3s go with the window; a user's file never.
    if (dataArea())
        if (Mp3LayoutModel* model = mp3Area()->mp3Model()) model->cleanEncodedFiles();
}

Mp3BurnFlow& Mp3WinCtlr::mp3Flow() const {
    return static_cast<Mp3BurnFlow&>(flow());
}

DataArea* Mp3WinCtlr::makeDataArea() {
    return new Mp3DataArea(*this, this);
}

void Mp3WinCtlr::setUpLayout() {
    mp3Area()->setUpSwitches();
    mp3Flow().setUp(mp3Area(), mp3Encoder());
}

void Mp3WinCtlr::loadLayout(const LayoutFileIO& record) {
    loadParts(record);
    mp3Area()->layoutLoaded();
}

}  // namespace tvx::gui
