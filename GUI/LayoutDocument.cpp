#include "GUI/LayoutDocument.h"

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <cstdlib>

#include "GUI/DataModels/LayoutCDText.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "platform/appkit/MainMenu.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"

namespace tvx::gui {

namespace {

// Mixed mode and CD Extra pass both this test and bearsAudio(), so they get a tree and a list; a
// CD copy passes neither.
bool bearsData(int type) {
    return type == kLayoutTypeData || type == kLayoutTypeMixedMode || type == kLayoutTypeCDExtra ||
           type == kLayoutTypeMP3;
}

bool bearsAudio(int type) {
    return type == kLayoutTypeAudio || type == kLayoutTypeMixedMode || type == kLayoutTypeCDExtra;
}

// Narrower than bearsData(): an MP3 layout has a tree, but its file format is neither read from a
// record nor written to one.
bool hasFormat(int type) {
    return type == kLayoutTypeData || type == kLayoutTypeMixedMode || type == kLayoutTypeCDExtra;
}

// Plain text format makes Qt show names and paths literally, even when they contain something that
// looks like markup.
QLabel* plainLabel(QWidget* parent, const char* outlet) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(outlet));
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

void installWindowMenu(QMainWindow* window) {
    appkit::MainMenu::shared().install(window);
}

// ---- The stand-in layout window ----

LayoutStandInWinCtlr::LayoutStandInWinCtlr(int layoutType, const char* titleKey) : titleKey_(titleKey) {
    m_awoke = false;
    currentLayoutType = layoutType;
    if (layoutType == kLayoutTypeData) formatType = 2;
    if (layoutType == kLayoutTypeMixedMode || layoutType == kLayoutTypeCDExtra) formatType = 0x200;
    if (layoutType == kLayoutTypeCDExtra) useCDXAFormat = true;
    if (bearsData(layoutType)) tree_ = initTree(nullptr);
    if (bearsAudio(layoutType)) list_ = initList();
}

// Frees the tree and list this window owns, whether the constructor made them or loadLayout()
// swapped them in.
LayoutStandInWinCtlr::~LayoutStandInWinCtlr() {
    termTree(tree_);
    termList(list_);
}

QString LayoutStandInWinCtlr::windowTitleForDocumentDisplayName(const QString& name) const {
    return appkit::formatString(appkit::guiMsg("Window Title Format"), {appkit::guiMsg(titleKey_), name});
}

// Runs just for types that bear data, so dataLayoutView has to be tested before use elsewhere, as
// awakeFromNib() does. The totals start at zero files and zero bytes.
QWidget* LayoutStandInWinCtlr::dataPane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    auto* v = new QVBoxLayout(pane);
    v->setContentsMargins(0, 0, 0, 0);
    dataLayoutView = new MyOutlineView(pane);
    dataLayoutView->setObjectName(QStringLiteral("dataLayoutView"));
    dataLayoutView->setHeaderHidden(false);
    v->addWidget(dataLayoutView, 1);
    auto* totals = new QHBoxLayout;
    totalFilesField = plainLabel(pane, "totalFilesField");
    totalSizeField = plainLabel(pane, "totalSizeField");
    totalFilesField->setText(appkit::formatString(appkit::guiMsg("Total Files Format"), {0LL}));
    totalSizeField->setText(QString::fromStdString(bytesToString(0)));
    totals->addWidget(totalFilesField);
    totals->addStretch();
    totals->addWidget(totalSizeField);
    v->addLayout(totals);
    return pane;
}

// Runs just for types that bear audio. loadLayout() and saveLayout() test audioTitleField because
// a record can be handled without this pane.
QWidget* LayoutStandInWinCtlr::audioPane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    auto* v = new QVBoxLayout(pane);
    v->setContentsMargins(0, 0, 0, 0);
    audioTitleField = new QLineEdit(pane);
    audioTitleField->setObjectName(QStringLiteral("audioTitleField"));
    v->addWidget(audioTitleField);
    audioLayoutView = new QTableView(pane);
    audioLayoutView->setObjectName(QStringLiteral("audioLayoutView"));
    v->addWidget(audioLayoutView, 1);
    auto* totals = new QHBoxLayout;
    numAudioTracksField = plainLabel(pane, "numAudioTracksField");
    totalTimeField = plainLabel(pane, "totalTimeField");
    numAudioTracksField->setText(appkit::formatString(appkit::guiMsg("Total Tracks Format"), {0LL}));
    totalTimeField->setText(QString::fromStdString(secondsToTimeString(0)));
    totals->addWidget(numAudioTracksField);
    totals->addStretch();
    totals->addWidget(totalTimeField);
    v->addLayout(totals);
    return pane;
}

QWidget* LayoutStandInWinCtlr::makeLayoutArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("layoutContentArea"));
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    const int type = currentLayoutType;
    // The test for both comes first; otherwise a mixed mode layout would stop at the data branch
    // and lose its audio pane.
    if (bearsData(type) && bearsAudio(type)) {
        auto* tabs = new QTabWidget(area);
        tabs->setObjectName(QStringLiteral("layoutTabView"));
        tabs->addTab(audioPane(tabs), appkit::guiMsg("Audio"));
        tabs->addTab(dataPane(tabs), appkit::guiMsg("Data"));
        v->addWidget(tabs, 1);
    } else if (bearsData(type)) {
        v->addWidget(dataPane(area), 1);
    } else if (bearsAudio(type)) {
        v->addWidget(audioPane(area), 1);
    }
    // Created for every type, though shown for a CD copy alone, where it takes the stretch that a
    // pane would otherwise fill.
    note_ = plainLabel(area, "placeholderNote");
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignCenter);
    note_->setVisible(type == kLayoutTypeCDCopy);
    note_->setText(appkit::guiMsg("Layout Placeholder Text"));
    v->addWidget(note_, type == kLayoutTypeCDCopy ? 1 : 0);
    return area;
}

void LayoutStandInWinCtlr::awakeFromNib() {
    // A second call must do nothing: loading the record again would overwrite what the user has
    // changed since. The flag is set before the work starts, so a nested call returns too.
    if (m_awoke) return;
    m_awoke = true;
    BaseLayoutWinCtlr::awakeFromNib();
    if (dataLayoutView && tree_) dataLayoutView->setRootIsDecorated(true);
    if (firstLayoutFile) loadLayout(*firstLayoutFile);
    // Has to follow loadLayout(), which sets the image path from the record. It also needs note_,
    // so makeLayoutArea() must have run by now.
    if (currentLayoutType == kLayoutTypeCDCopy && !cdImageReaderPath.isEmpty())
        note_->setText(appkit::formatString(appkit::guiMsg("Image Placeholder Text"),
                                            {appkit::Workspace::abbreviateWithTilde(cdImageReaderPath)}));
}

void LayoutStandInWinCtlr::loadLayout(const LayoutFileIO& record) {
    const int type = currentLayoutType;
    if (bearsData(type)) {
        if (const auto map = record.FSTreeMap(); map && !map->empty()) {
            FS_Tree* tree = nullptr;
            // The current tree is freed only once the map has been turned into a new one. With a
            // missing, empty or unreadable map the window keeps the tree it had.
            if (TNC_TreeMapToFSTree(map->data(), static_cast<std::uint32_t>(map->size()), &tree) == 0 &&
                tree) {
                termTree(tree_);
                tree_ = tree;
            }
        }
        if (hasFormat(type)) formatType = static_cast<std::uint32_t>(record.FileFormat());
        // CD Extra keeps the value true from the constructor, whatever the record says.
        if (type != kLayoutTypeCDExtra) useCDXAFormat = record.writeXA();
        useAppleExt = record.appendAppleExtension();
        // A name missing from the record becomes an empty string, which also clears any earlier
        // value.
        ISO9660_volumeSetNameStr = QString::fromStdString(record.VolumeSetName().value_or(std::string()));
        ISO9660_systemNameStr = QString::fromStdString(record.SystemName().value_or(std::string()));
        ISO9660_publisherNameStr = QString::fromStdString(record.PublisherName().value_or(std::string()));
        ISO9660_preparerNameStr = QString::fromStdString(record.PreparerName().value_or(std::string()));
    }
    if (bearsAudio(type)) {
        // Follows the same rule as the tree: the old list goes only when a new one is in hand.
        if (const auto map = record.FSListMap(); map && !map->empty()) {
            FS_List* list = nullptr;
            if (TNC_ListMapToFSList(map->data(), static_cast<std::uint32_t>(map->size()), &list) == 0 &&
                list) {
                termList(list_);
                list_ = list;
            }
        }
        setCdText(record.CdTextEntries());
        if (audioTitleField)
            audioTitleField->setText(QString::fromStdString(record.Title().value_or(std::string())));
    }
    if (type == kLayoutTypeCDCopy)
        cdImageReaderPath = QString::fromStdString(record.SrcCDImagePath().value_or(""));
    restoreDestination(record);
}

// Fills a record that starts out empty. The order matters: this window's own values first, then
// the leftovers of the record that was read, then the destination.
void LayoutStandInWinCtlr::saveLayout(LayoutFileIO& record) {
    const int type = currentLayoutType;
    const LayoutFileIO* read = firstLayoutFile.get();
    // Keys this stand-in does not edit go back as they were read.
    auto keep = [&](const char* key) { return read && read->hasKey(key) && record.copyItem(*read, key); };
    if (bearsData(type)) {
        // A map from the read record wins over tree_, so one that loadLayout() could not turn into
        // a tree still goes back. tree_ is written out when there was no record, no such key, or
        // the copy failed.
        if (!keep("FSTree Map")) {
            void* buf = nullptr;
            std::uint32_t len = 0;
            if (TNC_FSTreeToTreeMap(tree_, &buf, &len) == 0 && buf) record.SetFSTreeMap(buf, len);
            // The buffer belongs to this method after the call and is released with free(), which
            // accepts null if nothing was allocated.
            std::free(buf);
        }
        if (hasFormat(type)) record.SetFileFormat(static_cast<std::int32_t>(formatType));
        record.SetWriteXA(useCDXAFormat);
        record.SetAppendAppleExtension(useAppleExt);
        record.SetVolumeSetName(ISO9660_volumeSetNameStr.toUtf8().constData());
        record.SetSystemName(ISO9660_systemNameStr.toUtf8().constData());
        record.SetPublisherName(ISO9660_publisherNameStr.toUtf8().constData());
        record.SetPreparerName(ISO9660_preparerNameStr.toUtf8().constData());
    }
    if (bearsAudio(type)) {
        if (!keep("FSList Map")) {
            void* buf = nullptr;
            std::uint32_t len = 0;
            static const char kNone = 0;
            TNC_FSListToListMap(list_, &buf, &len);
            // Without a buffer the list map is still set, as zero bytes at a valid address instead
            // of a null pointer.
            record.SetFSListMap(buf ? buf : &kNone, buf ? len : 0);
            std::free(buf);
        }
        record.SetCDTextEntries(getCDTextAsDictionary());
        record.SetTitle(audioTitleField ? audioTitleField->text().toUtf8().constData() : "");
    }
    if (type == kLayoutTypeCDCopy) {
        if (read) {
            for (const char* key : {"Source Vendor", "Source Model", "Source Version"})
                record.copyItem(*read, key);
        }
        record.SetSrcDevice(nullptr, nullptr, nullptr, cdImageReaderPath.toUtf8().constData());
    }
    // Everything else the record held (keys of other programs too) goes back unchanged.
    if (read && read->hasDictionary()) {
        // Keys already set above are skipped, so old values cannot replace new ones. rfind(..., 0)
        // matches only at the start of the key: "Destination X" gives 0 and is left to
        // saveDestination(), while "My Destination X" gives npos and is copied.
        for (const std::string& key : read->keys())
            if (!record.hasKey(key.c_str()) && key.rfind("Destination ", 0) != 0)
                record.copyItem(*read, key.c_str());
    }
    saveDestination(record);
}

// ---- The document ----

void LayoutDocument::take(std::shared_ptr<LayoutFileIO> record, const QString& what) {
    layoutFile_ = std::move(record);
    if (layoutFile_->hasDictionary()) return;
    // Perhaps recoverable: it opens empty and is never saved over without the user choosing so.
    setSaveNeedsName(true);
    qWarning().noquote() << "Layout:" << what << "is no layout document ("
                         << QString::fromStdString(layoutFile_->problem())
                         << "); it opens as an empty layout and Save asks where to write";
}

// Fails only when no record object could be made from the file. Contents that are no layout still
// count as a successful read, and take() deals with them.
bool LayoutDocument::readFromFile(const QString& path, const QString&, QString* error) {
    std::string why;
    auto record = LayoutFileIO::initWithFile(QFile::encodeName(path).toStdString(), &why);
    if (!record) {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    take(std::move(record), path);
    return true;
}

// Reports success whatever the bytes hold; the type stands in for a path in the warning that
// take() may log.
bool LayoutDocument::loadData(const QByteArray& bytes, const QString& type) {
    take(LayoutFileIO::initWithXMLData(
             std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
         type);
    return true;
}

std::optional<QByteArray> LayoutDocument::dataOfType(const QString&) {
    // The current layout lives in the window controller, so without one there is nothing to save.
    // The cast below relies on the first controller being the one makeWindowControllers() added.
    if (windowControllers().isEmpty()) return std::nullopt;
    auto* c = static_cast<BaseLayoutWinCtlr*>(windowControllers().first());
    auto fresh = std::make_shared<LayoutFileIO>();
    c->saveLayout(*fresh);
    const std::optional<std::string> xml = fresh->XMLData();
    if (!xml) return std::nullopt;
    // Replaced only after the XML was produced, so a failed save leaves the document with its
    // earlier record.
    layoutFile_ = std::move(fresh);
    return QByteArray(xml->data(), static_cast<qsizetype>(xml->size()));
}

void LayoutDocument::makeWindowControllers() {
    BaseLayoutWinCtlr* c = makeController();
    // The record is handed over before the controller is added, so it is there when the window is
    // filled. A new document has none and its window starts empty. Subclasses can adjust the
    // controller in prepareController(), which already finds the record set.
    if (layoutFile_) c->setLayoutFile(layoutFile_);
    prepareController(c);
    addWindowController(c);
}

}  // namespace tvx::gui
