// The audio area's share of a burn: the kind of disc its tracks make, its list and CD-Text in the
// burn's settings, the CD-Text decision, and the options sheet's notes and a failed burn's lines on
// its tracks.
#include <QStringList>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/AudioArea/AudioLayoutModel.h"
#include "GUI/DataModels/CDTextFields.h"
#include "engine/burn/audio/AudioFileReader.h"
#include "engine/burn/audio/AudioTrackUserData.h"
#include "engine/burn/process/DPM_CDText.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

void AudioArea::settleForPress() {
    stopPlaying();
}

std::uint32_t AudioArea::burnKind() const {
    // Beside a data tree the tracks make the disc a mixed-mode or a CD Extra one.
    if (!host_.traits().dataTree) return kBP_KindAudio;
    return host_.traits().kind == LayoutKind::CDExtra ? kBP_KindExtra : kBP_KindMixed;
}

void AudioArea::addContent(LayoutContent& content) const {
    content.list = list();
}

void AudioArea::addSettings(BP_Settings& s, const BP_Settings& chosen) const {
    s.audioList = list();
    s.discCDText = discCDText_;
    s.bEncodeCDText = chosen.bEncodeCDText;
}

bool AudioArea::prepareCDText() {
    std::vector<AudioCDText*> tracks;
    const AudioLayoutModel* model = area_->model();
    for (int i = 0; i < model->rowCount(); ++i)
        if (AudioTrackUserData* rec = model->recordAt(i)) tracks.push_back(&rec->cdText);
    return checkForCDText(discCDText_, tracks);
}

// CD-Text cut to fit or not written, texts whose characters CD-Text lacks, and tracks padded to 4 s.
QStringList AudioArea::optionNotes(const BurnNoteFacts& f) const {
    QStringList lines;
    // A mixed-mode disc's data track comes first and takes a string of its own.
    const std::uint16_t leading = host_.traits().kind == LayoutKind::MixedMode ? 1 : 0;
    static const char* const kFieldKeys[] = {"CDTextTitle Column", "CDTextPerformer Column",
                                             "CDTextSongWriter Column", "CDTextComposer Column",
                                             "CDTextArranger Column"};
    const auto fieldName = [&](std::uint16_t track, std::uint8_t packType) {
        const QString field = appkit::guiMsg(kFieldKeys[(packType - 0x80) % 5]);
        return track == 0
                   ? appkit::formatString(QStringLiteral("%@ %@"), {appkit::guiMsg("Disc"), field})
                   : appkit::formatString(QStringLiteral("%@ %d %@"), {appkit::guiMsg("CDTextTrack Column"),
                                                                       (long long)(track - leading), field});
    };
    FS_List* tracks = list();
    if (f.cdTextSwitch.visible && !f.cdTextSwitch.on && f.noSessionAtOnce) {
        lines << appkit::guiMsg("No CD-Text Without Session At Once");
    } else if (f.encodeCDText && f.cdTextSwitch.on) {
        QStringList names;
        for (const CDTextCut& c : cdTextCutsOfList(tracks, discCDText_, leading))
            names << fieldName(c.track, c.packType);
        if (!names.isEmpty())
            lines << appkit::formatString(appkit::guiMsg("CD-Text Will Be Cut"),
                                          {names.join(QStringLiteral(", "))});
        // Characters ISO 8859-1 lacks are written as '?': each such text, as it will read.
        for (const CDTextChange& c : cdTextChangesOfList(tracks, discCDText_, leading))
            lines << appkit::formatString(appkit::guiMsg("CD-Text Will Change"),
                                          {fieldName(c.track, c.packType), QString::fromStdString(c.text),
                                           QString::fromStdString(c.written)});
    }
    // Tracks shorter than a CD track may be: the sizing learned them in track order, by their files;
    // a file listed twice is matched in turn.
    const std::uint32_t n = tracks ? SizeOfList(tracks) : 0;
    std::uint32_t next = 0;  // the list entry after the last matched
    for (const BP_ShortTrack& t : f.shortTracks ? *f.shortTracks : std::vector<BP_ShortTrack>{}) {
        std::uint32_t i = next;
        while (i < n && !(NodeAtIndex(tracks, std::uint16_t(i)) &&
                          t.path == NodeAtIndex(tracks, std::uint16_t(i))->GetFullPathName()))
            ++i;
        if (i >= n) continue;
        next = i + 1;
        lines << appkit::formatString(
            appkit::guiMsg("Track Padded To Four Seconds"),
            {(long long)(i + 1), QString::fromStdString(t.path.substr(t.path.rfind('/') + 1)),
             t.soundBlocks / 75.0});
    }
    return lines;
}

QStringList AudioArea::unreadableSources() const {
    // A track's file damaged after the pre-burn check: the reader says which, as that check would.
    QStringList lines;
    const AudioLayoutModel* model = area_->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const std::string path = model->pathAt(row);
        const QString name = QString::fromStdString(path);
        if (const tvx::Status s = trackReadStatus(path.c_str()); s != kNoErr) {
            lines << appkit::formatString(
                appkit::guiMsg("Track File Unreadable"),
                {name, appkit::localizedString(QStringLiteral("EngineErrorMsgs"), QString::number(s))});
            continue;
        }
        // A file cut short still opens: it holds less sound than the track it was added as.
        MP3Reader* reader = initAudioForCD(path.c_str());
        const std::uint32_t frames = isValidAudioFile(reader) ? GetMP3FrameCount(reader) : 0;
        termAudio(reader);
        const AudioTrackUserData* rec = model->recordAt(row);
        if (rec && frames < rec->frameCount)
            lines << appkit::formatString(appkit::guiMsg("Track File Shorter"), {name});
    }
    return lines;
}

void AudioArea::contentEdited() {
    // The missing-files sheet took tracks out or pointed them at other files: the table, its count
    // and time, and the window's totals show what is left.
    if (!area_) return;
    area_->model()->listEdited();
    area_->updateAudioTrackInfo();
    host_.contentChanged();
}

}  // namespace tvx::gui
