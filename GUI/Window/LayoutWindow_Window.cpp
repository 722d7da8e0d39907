// The layout window, built in code: the destination bar above the layout area of the window's
// content parts, and the sheets of its parts (the burn flow's, the data area's).
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "GUI/Window/LayoutWindow.h"
#include "platform/appkit/MainMenu.h"

namespace tvx::gui {

QMainWindow* LayoutWindow::makeWindow() {
    auto* w = new QMainWindow;
    w->setObjectName(QStringLiteral("layoutWindow"));
    auto* central = new QWidget(w);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    column->addWidget(bar_->makeArea(central));
    // The content parts of the window's kind.
    if (traits_.dataTree && !data_) data_ = makeDataArea();
    if (traits_.trackList && !audio_) audio_ = new AudioArea(*this, this);
    column->addWidget(makeLayoutArea(central), 1);
    w->setCentralWidget(central);
    w->resize(720, 520);
    flow_->setParts(contentParts());
    flow_->makeSheets(w);
    if (data_) data_->makeSheets(w);
    appkit::MainMenu::shared().install(w);
    return w;
}

}  // namespace tvx::gui
