/*
 * Puts two check boxes above the shared data pane and sends adds and removals through the MP3
 * model, which keeps its encoding queue in step with the tree. A click on the filter acts on the
 * tree at once, while the autorun state is only read when a burn asks for it. Files the model
 * refuses or cannot encode gather there until noteLeftOut takes them and shows one sheet. makePane
 * creates the switches, so it has to run before setUpSwitches.
 */
#include "GUI/MP3CDLayout/Mp3DataArea.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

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
    // Bound to this area's own view as sender, so files added in another window raise no note
    // here.
    addedToken_ = NotificationCenter::defaultCenter().addObserver(
        kFilesAddedNotification, view(), [this](const Notification&) { noteLeftOut(); });
    // setChecked does not emit clicked, so restoring the state saves nothing and also does not
    // filter; that is why filterMp3 is called explicitly below.
    filterSwitch_->setChecked(boolDefault(TVXAcceptMP3OnlyKey));
    autorunSwitch_->setChecked(boolDefault(TVXAutoRunMP3Key));
    filterMp3();
}

void Mp3DataArea::layoutLoaded() {
    // Queuing the files again is what finds the unreadable ones, so it has to precede the note
    // that names them.
    if (Mp3LayoutModel* model = mp3Model()) model->updateMp3Tree();
    noteLeftOut();
    refresh();
}

bool Mp3DataArea::autorun() const {
    return autorunSwitch_ && autorunSwitch_->isChecked();
}

// Switching the filter on removes files whose title does not end in .mp3, and switching it off
// does not bring them back. The title decides, not the source: a queued "song.wav" retitled
// "song.mp3" stays.
void Mp3DataArea::filterMp3() {
    mp3Model()->setMp3FilterOn(filterSwitch_->isChecked());
    refresh();
}

void Mp3DataArea::setInUse(bool inUse) {
    DataArea::setInUse(inUse);
    // The autorun switch is not disabled here; the burn flow reads it after encoding and the
    // content checks.
    if (filterSwitch_) filterSwitch_->setEnabled(!inUse);
}

void Mp3DataArea::addPaths(const QStringList& paths) {
    // Refusals collect in the model during the loop, so a drop of many files gives one note
    // instead of one per file.
    for (const QString& path : paths) mp3Model()->addMp3ItemFromPath(path);
    noteLeftOut();
}

void Mp3DataArea::removeNodes(const std::vector<FS_Node*>& nodes) {
    Mp3LayoutModel* model = mp3Model();
    // The model deletes the temporary MP3s and drops the queue entries before the nodes leave the
    // tree, since both are looked up by node pointer.
    if (!model->inUse()) model->removeMp3Nodes(nodes);
}

namespace {

// The heading of the files left out for one reason.
const char* leftOutKey(Mp3LayoutModel::LeftOutReason why) {
    using Why = Mp3LayoutModel::LeftOutReason;
    switch (why) {
        case Why::NoAudio:
            return "Not Audio Files Left Out";
        case Why::NotMp3:
            return "Not MP3 Files Left Out";
        case Why::Application:
            return "Applications Left Out";
        case Why::NameTaken:
            return "Taken Names Left Out";
        case Why::Unreadable:
            return "Unreadable Files Left Out";
    }
    return "Not Audio Files Left Out";
}

}  // namespace

void Mp3DataArea::noteLeftOut() {
    Mp3LayoutModel* model = mp3Model();
    // Taking empties the model's list, so a second call for the same files finds nothing and shows
    // no sheet. It also removes the files without audio from the tree, hence the refresh at the
    // end.
    const std::vector<Mp3LayoutModel::LeftOut> leftOut =
        model ? model->takeLeftOut() : std::vector<Mp3LayoutModel::LeftOut>{};
    if (leftOut.empty()) return;
    // One group of names under each reason, the reasons in the order they first came. A folder
    // of pictures would make a note taller than the screen: the first few of a group, then a count.
    constexpr std::size_t kNamed = 10;
    std::vector<std::pair<Mp3LayoutModel::LeftOutReason, QStringList>> groups;
    // Runs parallel to groups: counts[i] is the full number of files for the reason in groups[i],
    // while the group itself holds at most kNamed names.
    std::vector<std::size_t> counts;
    for (const Mp3LayoutModel::LeftOut& file : leftOut) {
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == file.reason; });
        if (group == groups.end()) {
            groups.push_back({file.reason, {}});
            counts.push_back(0);
            // push_back may have moved the storage, so the iterator is taken anew.
            group = groups.end() - 1;
        }
        const std::size_t at = std::size_t(group - groups.begin());
        // The count goes up for each file, named or not: with 13 files of one reason, ten are
        // named and the loop below adds a line for the other 3.
        if (counts[at]++ < kNamed) group->second << QString::fromStdString(file.name);
    }
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (counts[i] > kNamed)
            groups[i].second << appkit::formatString(appkit::guiMsg("Not Audio Files More"),
                                                     {static_cast<long long>(counts[i] - kNamed)});
    QMainWindow* window = host().hostWindow();
    auto* alert = new appkit::Alert(window);
    if (groups.size() == 1) {
        // One reason: it is the note's message, the names below it.
        alert->setMessageKey(leftOutKey(groups.front().first));
        // setTexts sets both texts, so the message just set by its key is handed back to keep it.
        alert->setTexts(alert->text(), groups.front().second.join(QLatin1Char('\n')));
    } else {
        alert->setMessageKey("Files Left Out");
        QStringList lines;
        for (const auto& [why, names] : groups) {
            if (!lines.isEmpty()) lines << QString();
            lines << appkit::guiMsg(leftOutKey(why)) << names;
        }
        alert->setTexts(alert->text(), lines.join(QLatin1Char('\n')));
    }
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window);
    refresh();
}

}  // namespace tvx::gui
