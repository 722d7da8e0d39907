#include "GUI/Window/LayoutDocument.h"

#include <QDebug>
#include <QFileInfo>

#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

// The string-table key of what is wrong with a file that holds no layout.
const char* unreadableReasonKey(const QString& path, tvx::prefs::PlistRead read) {
    if (QFileInfo(path).size() == 0) return "Layout File Empty";
    switch (read) {
        case tvx::prefs::PlistRead::Truncated:
            return "Layout File Truncated";
        case tvx::prefs::PlistRead::TooDeep:
            return "Layout File Too Deep";
        case tvx::prefs::PlistRead::NotPlist:
            return "Layout File Wrong Kind";
        default:
            return "Layout File Damaged";
    }
}

// Whether documents of this type hold a data tree: their stored tree map is read into the tree as
// the file is read (a large layout's map never held whole).
LayoutFileIO::TreeMapRead treeMapReadOf(const QString& type) {
    for (LayoutKind kind : {LayoutKind::Data, LayoutKind::Audio, LayoutKind::MixedMode, LayoutKind::CDExtra,
                            LayoutKind::MP3, LayoutKind::CDCopy}) {
        const LayoutTraits& traits = layoutTraits(kind);
        if (type == QString::fromUtf8(traits.documentType))
            return traits.dataTree ? LayoutFileIO::TreeMapRead::AsTree : LayoutFileIO::TreeMapRead::Keep;
    }
    return LayoutFileIO::TreeMapRead::Keep;
}

}  // namespace

void LayoutDocument::take(std::shared_ptr<LayoutFileIO> record, const QString& what) {
    layoutFile_ = std::move(record);
    if (layoutFile_->hasDictionary()) return;
    // Perhaps recoverable: it opens empty and is never saved over without the user choosing so.
    setSaveNeedsName(true);
    qWarning().noquote() << "Layout:" << what << "is no layout document ("
                         << QString::fromStdString(layoutFile_->problem())
                         << "); it opens as an empty layout and Save asks where to write";
}

bool LayoutDocument::readFromFile(const QString& path, const QString& type, QString* error) {
    std::string why;
    auto record =
        LayoutFileIO::initWithFile(QFile::encodeName(path).toStdString(), &why, treeMapReadOf(type));
    if (!record) {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    // A file that holds no layout at all is refused: opening it empty in its place would hide
    // that it was damaged.
    if (!record->hasDictionary()) {
        qWarning().noquote() << "Layout:" << path
                             << "cannot be read:" << QString::fromStdString(record->problem());
        if (error) *error = appkit::guiMsg(unreadableReasonKey(path, record->readResult()));
        return false;
    }
    take(std::move(record), path);
    return true;
}

bool LayoutDocument::loadData(const QByteArray& bytes, const QString& type) {
    take(LayoutFileIO::initWithXMLData(
             std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
         type);
    return true;
}

std::optional<QByteArray> LayoutDocument::dataOfType(const QString&, QString* why) {
    if (windowControllers().isEmpty()) return std::nullopt;
    auto* c = static_cast<LayoutWindow*>(windowControllers().first());
    // Saved under a new name, the window is named after its file: a disc and a proposed image that
    // follow the name take it before the bytes are made, so the file holds what the window shows.
    if (!savingTo().isEmpty() && savingTo() != filePath()) {
        const QString name = QFileInfo(savingTo()).completeBaseName();
        c->discFollowsName(name);
        c->imageFollowsName(name);
    }
    auto fresh = std::make_shared<LayoutFileIO>();
    c->saveLayout(*fresh);
    // A tree that could not be written as a map (an item too long for its record) fails the save:
    // a document without its items must never replace the file.
    if (c->traits().dataTree && !fresh->FSTreeMapBytes()) {
        const QString reason = c->whyItemsCannotBeStored();
        qWarning().noquote() << "Layout: nothing was saved:" << reason;
        if (why) *why = reason;
        return std::nullopt;
    }
    const std::optional<std::string> xml = fresh->XMLData();
    if (!xml) return std::nullopt;
    layoutFile_ = std::move(fresh);
    return QByteArray(xml->data(), static_cast<qsizetype>(xml->size()));
}

void LayoutDocument::makeWindowControllers() {
    // Saved under a new name (Save As, or the first save), the window is named after its file
    // again, whatever the disc was renamed to before; a save in place keeps the name it shows.
    savedPath_ = filePath();
    connect(this, &appkit::Document::editedChanged, this, [this](bool edited) {
        if (edited || filePath() == savedPath_) return;
        savedPath_ = filePath();
        setDisplayName(QString());
    });
    LayoutWindow* c = makeWindow_();
    if (layoutFile_) c->setLayoutFile(layoutFile_);
    prepareController(c);
    addWindowController(c);
}

}  // namespace tvx::gui
