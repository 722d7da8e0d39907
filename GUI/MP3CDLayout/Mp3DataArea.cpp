#include "GUI/MP3CDLayout/Mp3DataArea.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QStringList>
#include <QVBoxLayout>

#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

Mp3DataArea::Mp3DataArea(LayoutHost& host, QObject* parent) : DataArea(host, parent) {}

Mp3DataArea::~Mp3DataArea() {
    if (addedToken_) NotificationCenter::defaultCenter().removeObserver(addedToken_);
}

Mp3LayoutModel* Mp3DataArea::mp3Model() const {
    return qobject_cast<Mp3LayoutModel*>(model());
}

QWidget* Mp3DataArea::makePane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    auto* v = new QVBoxLayout(pane);
    v->setContentsMargins(0, 0, 0, 0);
    auto* switches = new QHBoxLayout;
    filterSwitch_ = outletCheckBox(pane, "mp3FilterSwitch", "MP3 Only Switch");
    autorunSwitch_ = outletCheckBox(pane, "createAutorunMP3CD", "Autorun MP3 CD Switch");
    switches->addWidget(filterSwitch_);
    switches->addWidget(autorunSwitch_);
    switches->addStretch(1);
    v->addLayout(switches);
    v->addWidget(DataArea::makePane(pane), 1);
    return pane;
}

void Mp3DataArea::setUpSwitches() {
    // Only the user's own click is a setting to keep; opening a window writes nothing.
    connect(filterSwitch_, &QCheckBox::clicked, this, [this] {
        setBoolDefault(TVXAcceptMP3OnlyKey, filterSwitch_->isChecked());
        filterMp3();
    });
    connect(autorunSwitch_, &QCheckBox::clicked, this,
            [this] { setBoolDefault(TVXAutoRunMP3Key, autorunSwitch_->isChecked()); });
    addedToken_ = NotificationCenter::defaultCenter().addObserver(
        kFilesAddedNotification, view(), [this](const Notification&) { leaveOutUnreadable(); });
    filterSwitch_->setChecked(boolDefault(TVXAcceptMP3OnlyKey));
    autorunSwitch_->setChecked(boolDefault(TVXAutoRunMP3Key));
    filterMp3();
}

void Mp3DataArea::layoutLoaded() {
    if (Mp3LayoutModel* model = mp3Model()) model->updateMp3Tree();
    leaveOutUnreadable();
    refresh();
}

bool Mp3DataArea::autorun() const {
    return autorunSwitch_ && autorunSwitch_->isChecked();
}

void Mp3DataArea::filterMp3() {
    mp3Model()->setMp3FilterOn(filterSwitch_->isChecked());
    refresh();
}

void Mp3DataArea::setInUse(bool inUse) {
    DataArea::setInUse(inUse);
    if (filterSwitch_) filterSwitch_->setEnabled(!inUse);
}

void Mp3DataArea::addPath(const QString& path) {
    mp3Model()->addMp3ItemFromPath(path);
    leaveOutUnreadable();
}

void Mp3DataArea::removeNodes(const std::vector<FS_Node*>& nodes) {
    Mp3LayoutModel* model = mp3Model();
    if (!model->inUse()) model->removeMp3Nodes(nodes);
}

void Mp3DataArea::leaveOutUnreadable() {
    Mp3LayoutModel* model = mp3Model();
    const std::vector<std::string> titles = model ? model->leaveOutUnreadable() : std::vector<std::string>{};
    if (titles.empty()) return;
    // A folder of pictures would make a note taller than the screen: the first few, then a count.
    constexpr std::size_t kNamed = 10;
    QStringList names;
    for (std::size_t i = 0; i < titles.size() && i < kNamed; ++i) names << QString::fromStdString(titles[i]);
    if (titles.size() > kNamed)
        names << appkit::formatString(appkit::guiMsg("Not Audio Files More"),
                                      {static_cast<long long>(titles.size() - kNamed)});
    QMainWindow* window = host().hostWindow();
    auto* alert = new appkit::Alert(window);
    alert->setMessageKey("Not Audio Files Left Out");
    alert->setTexts(alert->text(), names.join(QLatin1Char('\n')));
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window);
    refresh();
}

}  // namespace tvx::gui
