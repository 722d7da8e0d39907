#include "GUI/AudioArea/CDTextSheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "GUI/AudioArea/AudioEditingArea.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

const char* const kFieldKeys[] = {"CD-Text Title", "CD-Text Performer", "CD-Text Songwriter",
                                  "CD-Text Composer", "CD-Text Arranger"};
const char* const kDiscNames[] = {"CDTDiscTitleField", "CDTDiscPerformerField", "CDTDiscSongwriterField",
                                  "CDTDiscComposerField", "CDTDiscArrangerField"};
const char* const kTrackNames[] = {"CDTTrackTitleField", "CDTTrackPerformerField", "CDTTrackSongwriterField",
                                   "CDTTrackComposerField", "CDTTrackArrangerField"};
const char* const kApplyNames[] = {"CDTApplyTitleButton", "CDTApplyPerformerButton",
                                   "CDTApplySongwriterButton", "CDTApplyComposerButton",
                                   "CDTApplyArrangerButton"};

QString fieldText(const AudioCDText& t, CDTextField f) {
    return QString::fromStdString(cdTextFieldText(t, f));
}

bool sameTexts(const AudioCDText& a, const AudioCDText& b) {
    for (CDTextField f : kCDTextFields)
        if (cdTextFieldText(a, f) != cdTextFieldText(b, f)) return false;
    return true;
}

}  // namespace

CDTextSheet::CDTextSheet(AudioEditingArea* area, int row)
    : SheetDialog(area->sheetWindow(), "CDTWindow", "CD-Text Sheet Title"),
      area_(area),
      tabs_(new QTabWidget(this)),
      location_(new QLabel(this)),
      next_(new QPushButton(appkit::guiMsg("Next Track Button"), this)),
      previous_(new QPushButton(appkit::guiMsg("Previous Track Button"), this)),
      ok_(new QPushButton(appkit::guiMsg("OK"), this)),
      cancel_(new QPushButton(appkit::guiMsg("Cancel"), this)) {
    setCancelAction([this] { cancelCDText(); });
    tabs_->setObjectName("CDTTabView");
    location_->setObjectName("CDTTrackLocationField");
    location_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    location_->setWordWrap(true);
    next_->setObjectName("CDTNextTrackButton");
    previous_->setObjectName("CDTPreviousTrackButton");
    ok_->setObjectName("CDTOKButton");
    cancel_->setObjectName("CDTCancelButton");
    ok_->setDefault(true);

    auto* discPage = new QWidget;
    discPage->setObjectName("DiscTab");
    auto* trackPage = new QWidget;
    trackPage->setObjectName("TrackTab");
    auto* discForm = new QFormLayout(discPage);
    auto* trackForm = new QFormLayout(trackPage);
    for (CDTextField f : kCDTextFields) {
        const auto i = std::size_t(f);
        disc_[i] = new QLineEdit(discPage);
        disc_[i]->setObjectName(kDiscNames[i]);
        // Both tabs have an apply-to-all button per field: it sends the field on view to every
        // track; the disc's own field changes only on the disc tab.
        auto* discApply = new QPushButton(appkit::guiMsg("Apply To All Button"), discPage);
        discApply->setObjectName(QString(kApplyNames[i]) + "Disc");
        auto* discRow = new QHBoxLayout;
        discRow->addWidget(disc_[i], 1);
        discRow->addWidget(discApply);
        discForm->addRow(appkit::guiMsg(kFieldKeys[i]), discRow);
        connect(discApply, &QPushButton::clicked, this, [this, f] { applyToAll(f); });
        track_[i] = new QLineEdit(trackPage);
        track_[i]->setObjectName(kTrackNames[i]);
        apply_[i] = new QPushButton(appkit::guiMsg("Apply To All Button"), this);
        apply_[i]->setObjectName(kApplyNames[i]);
        auto* rowLayout = new QHBoxLayout;
        rowLayout->addWidget(track_[i], 1);
        rowLayout->addWidget(apply_[i]);
        trackForm->addRow(appkit::guiMsg(kFieldKeys[i]), rowLayout);
        connect(apply_[i], &QPushButton::clicked, this, [this, f] { applyToAll(f); });
        for (QLineEdit* field : {disc_[i], track_[i]})
            connect(field, &QLineEdit::textEdited, this, [this] { emit typed(differs()); });
    }
    trackForm->addRow(appkit::guiMsg("CD-Text Location"), location_);
    tabs_->addTab(discPage, appkit::guiMsg("Disc Tab"));
    tabs_->addTab(trackPage, QString());
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(previous_);
    buttons->addWidget(next_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    setMinimumWidth(520);

    connect(next_, &QPushButton::clicked, this, &CDTextSheet::nextTrack);
    connect(previous_, &QPushButton::clicked, this, &CDTextSheet::previousTrack);
    connect(ok_, &QPushButton::clicked, this, &CDTextSheet::applyCDText);
    connect(cancel_, &QPushButton::clicked, this, &CDTextSheet::cancelCDText);
    connect(tabs_, &QTabWidget::currentChanged, this, &CDTextSheet::tabChanged);

    // Buttons are spoken by their titles, fields by their captions.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAccessibleName(b->text());
    for (CDTextField f : kCDTextFields) {
        const auto i = std::size_t(f);
        disc_[i]->setAccessibleName(appkit::guiMsg("Disc Tab") + " " + appkit::guiMsg(kFieldKeys[i]));
        track_[i]->setAccessibleName(appkit::guiMsg(kFieldKeys[i]));
        // Every row's button reads "Apply to All": each says which field it sends.
        apply_[i]->setAccessibleDescription(appkit::guiMsg(kFieldKeys[i]));
        findChild<QPushButton*>(QString(kApplyNames[i]) + "Disc")
            ->setAccessibleDescription(appkit::guiMsg(kFieldKeys[i]));
    }
    tabs_->setAccessibleName(windowTitle());
    location_->setAccessibleName(appkit::guiMsg("CD-Text Location"));

    discBefore_ = area_->discCDText();
    for (int i = 0; i < area_->model()->rowCount(); ++i) {
        const AudioCDText* t = trackText(i);
        tracksBefore_.push_back(t ? *t : AudioCDText{});
    }
    for (CDTextField f : kCDTextFields) disc_[std::size_t(f)]->setText(fieldText(area_->discCDText(), f));
    lastTrack_ = row;
    showTrack(row);
}

int CDTextSheet::selectedRow() const {
    const auto rows = area_->table()->selectedRowList();
    return rows.empty() ? -1 : rows.front();
}

void CDTextSheet::selectRow(int row) {
    area_->table()->selectRowList({row});
}

AudioCDText* CDTextSheet::trackText(int row) const {
    AudioTrackUserData* rec = area_->model()->recordAt(row);
    return rec ? &rec->cdText : nullptr;
}

void CDTextSheet::store(AudioCDText& text, CDTextField f, const QString& value) {
    storeCDTextField(text, f, value.toStdString());
}

bool CDTextSheet::differs() const {
    if (!area_) return false;
    // The fields on view count as they would be stored.
    const int tab = tabs_->currentIndex();
    AudioCDText disc = area_->discCDText();
    if (tab == DiscTab)
        for (CDTextField f : kCDTextFields)
            storeCDTextField(disc, f, disc_[std::size_t(f)]->text().toStdString());
    if (!sameTexts(disc, discBefore_)) return true;
    const int shown = tab == TrackTab ? selectedRow() : -1;
    for (int i = 0; i < int(tracksBefore_.size()); ++i) {
        const AudioCDText* stored = trackText(i);
        AudioCDText track = stored ? *stored : AudioCDText{};
        if (i == shown)
            for (CDTextField f : kCDTextFields)
                storeCDTextField(track, f, track_[std::size_t(f)]->text().toStdString());
        if (!sameTexts(track, tracksBefore_[std::size_t(i)])) return true;
    }
    return false;
}

void CDTextSheet::storeTab(int tab) {
    if (!area_) return;
    if (tab == DiscTab) {
        for (CDTextField f : kCDTextFields) store(area_->discCDText(), f, disc_[std::size_t(f)]->text());
    } else if (tab == TrackTab) {
        if (AudioCDText* t = trackText(selectedRow()))
            for (CDTextField f : kCDTextFields) store(*t, f, track_[std::size_t(f)]->text());
    }
}

void CDTextSheet::showTrack(int row) {
    const AudioCDText* t = trackText(row);
    if (!t) return;
    selectRow(row);
    lastTrack_ = row;
    for (CDTextField f : kCDTextFields) track_[std::size_t(f)]->setText(fieldText(*t, f));
    location_->setText(QString::fromStdString(area_->model()->pathAt(row)));
    tabs_->setTabText(TrackTab, appkit::formatString("%@ %d", {QString("Track"), (long long)(row + 1)}));
    previous_->setEnabled(true);
    next_->setEnabled(row + 1 < area_->model()->rowCount());
    if (tabs_->currentIndex() != TrackTab) {
        switching_ = true;
        tabs_->setCurrentIndex(TrackTab);
        switching_ = false;
    }
    track_[0]->setFocus();
    track_[0]->selectAll();
}

void CDTextSheet::showDisc() {
    for (CDTextField f : kCDTextFields) disc_[std::size_t(f)]->setText(fieldText(area_->discCDText(), f));
    previous_->setEnabled(false);
    next_->setEnabled(area_->model()->rowCount() > 0);
    if (tabs_->currentIndex() != DiscTab) {
        switching_ = true;
        tabs_->setCurrentIndex(DiscTab);
        switching_ = false;
    }
    area_->table()->clearSelection();
    disc_[0]->setFocus();
    disc_[0]->selectAll();
}

void CDTextSheet::tabChanged(int tab) {
    if (switching_ || !area_) return;
    if (tab == DiscTab) {
        // The user clicked the disc tab: the track being left is stored.
        const int row = selectedRow();
        storeTab(TrackTab);
        if (row >= 0) lastTrack_ = row;
        showDisc();
    } else {
        storeTab(DiscTab);
        showTrack(lastTrack_);
    }
}

void CDTextSheet::nextTrack() {
    const int rows = area_->model()->rowCount();
    const int current = selectedRow();
    if (current + 1 >= rows) {
        next_->setEnabled(false);
        previous_->setEnabled(true);
        return;
    }
    storeTab(tabs_->currentIndex());
    showTrack(current + 1);
}

void CDTextSheet::previousTrack() {
    storeTab(tabs_->currentIndex());
    const int current = selectedRow();
    if (current == 0) {
        lastTrack_ = 0;
        showDisc();
    } else if (current > 0) {
        showTrack(current - 1);
    }
}

void CDTextSheet::applyToAll(CDTextField f) {
    const int current = selectedRow();
    const int n = area_->model()->rowCount();
    const QString text = current == -1 ? disc_[std::size_t(f)]->text() : track_[std::size_t(f)]->text();
    for (int i = 0; i < n; ++i)
        if (i != current)
            if (AudioCDText* t = trackText(i)) store(*t, f, text);
    // The list shows the texts at once, the one being typed too; Cancel still takes them all back.
    storeTab(tabs_->currentIndex());
    area_->model()->titlesChanged();
    emit typed(differs());
}

void CDTextSheet::finish(bool changed) {
    if (changed && area_) {
        area_->model()->postLayoutChanged();
        area_->model()->titlesChanged();
    }
    emit typed(changed);
    done(1);
    if (area_) area_->singleAudioAction();
}

void CDTextSheet::applyCDText() {
    if (!isVisible()) return;  // ended already
    storeTab(tabs_->currentIndex());
    finish(differs());
}

void CDTextSheet::cancelCDText() {
    if (area_) {
        area_->discCDText() = discBefore_;
        for (int i = 0; i < int(tracksBefore_.size()); ++i)
            if (AudioCDText* t = trackText(i)) *t = tracksBefore_[std::size_t(i)];
        area_->model()->titlesChanged();  // an Apply to All shown in the list goes too
    }
    finish(false);
}

}  // namespace tvx::gui
