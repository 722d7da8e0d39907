#include "GUI/DataLayout/DataWinCtlr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "GUI/BaseLayout/DataLayoutModel.h"
#include "engine/burn/queries/DiscAnswers.h"
#include "engine/burn/threads/ThreadCreator.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

BurnSetterCalls*& installedSetterCalls() {
    static BurnSetterCalls* calls = nullptr;
    return calls;
}

}  // namespace

void DataWinCtlr::setBurnSetterCalls(BurnSetterCalls* calls) {
    installedSetterCalls() = calls;
}

DataWinCtlr::DataWinCtlr() {
    m_awoke = false;
    firstTreeRef = 0;
    formatType = 2;
    currentLayoutType = kLayoutTypeData;
}

DataWinCtlr::~DataWinCtlr() = default;

QWidget* DataWinCtlr::makeLayoutArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("layoutContentArea"));
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(makeDataPane(area), 1);
    return area;
}

void DataWinCtlr::awakeFromNib() {
    if (m_awoke) return;
    m_awoke = true;
    BaseLayoutWinCtlr::awakeFromNib();
    setUpDataArea();
    selectFormatItem(formatType);
    toggleFormat();
    if (firstLayoutFile) loadLayout(*firstLayoutFile);
    DLrefreshData();
}

void DataWinCtlr::loadLayout(const LayoutFileIO& record) {
    loadDataRecord(record, true);
}

void DataWinCtlr::loadDataRecord(const LayoutFileIO& record, bool withFormat) {
    if (const auto map = record.FSTreeMap(); map && !map->empty()) {
        FS_Tree* tree = nullptr;
        if (TNC_TreeMapToFSTree(map->data(), std::uint32_t(map->size()), &tree) == 0 && tree)
            DLloadNewDataTree(tree);
    }
    if (withFormat) {
        formatType = std::uint32_t(record.FileFormat());
        selectFormatItem(formatType);
    }
    useCDXAFormat = record.writeXA();
    if (ISO9660_cdromXASwitch) ISO9660_cdromXASwitch->setChecked(useCDXAFormat);
    useAppleExt = record.appendAppleExtension();
    if (ISO9660_addAppleExtSwitch) ISO9660_addAppleExtSwitch->setChecked(useAppleExt);
    const struct {
        std::optional<std::string> value;
        QString* stored;
        QLineEdit* field;
    } names[] = {
        {record.VolumeSetName(), &ISO9660_volumeSetNameStr, ISO9660_volumeSetNameField},
        {record.SystemName(), &ISO9660_systemNameStr, ISO9660_systemNameField},
        {record.PublisherName(), &ISO9660_publisherNameStr, ISO9660_publisherNameField},
        {record.PreparerName(), &ISO9660_preparerNameStr, ISO9660_preparerNameField},
    };
    for (const auto& n : names) {
        *n.stored = n.value ? QString::fromStdString(*n.value) : QString();
        if (n.value && n.field) n.field->setText(*n.stored);
    }
    restoreDestination(record);
    // A drive the layout names that is not connected gives the first entry, not the image file.
    const bool namesDrive = record.DstVendor() && record.DstModel() && record.DstVersion();
    if (namesDrive && dstDriveRef == kImageWriterRef && layoutDstDriveButton &&
        layoutDstDriveButton->count() > 1) {
        layoutDstDriveButton->setCurrentIndex(0);
        LayoutUpdateDrive(nullptr);
    }
    updateItemsInfo(nullptr);
    DLrefreshData();
    // A code no item carries has fallen back to HFS Plus: show it.
    if (withFormat && formatButton && formatButton->currentIndex() < 0) selectFormatItem(formatType);
}

void DataWinCtlr::saveLayout(LayoutFileIO& record) {
    saveDataRecord(record, true);
}

void DataWinCtlr::saveDataRecord(LayoutFileIO& record, bool withFormat) {
    void* map = nullptr;
    std::uint32_t length = 0;
    if (TNC_FSTreeToTreeMap(DLgetDataTreeRef(), &map, &length) == 0 && map) record.SetFSTreeMap(map, length);
    std::free(map);
    if (withFormat) record.SetFileFormat(std::int32_t(formatType));
    record.SetWriteXA(useCDXAFormat);
    record.SetAppendAppleExtension(useAppleExt);
    auto text = [](const QString& s) { return s.isEmpty() ? QByteArray() : s.toUtf8(); };
    const QByteArray set = text(ISO9660_volumeSetNameStr), sys = text(ISO9660_systemNameStr),
                     pub = text(ISO9660_publisherNameStr), prep = text(ISO9660_preparerNameStr);
    if (!set.isNull()) record.SetVolumeSetName(set.constData());
    if (!sys.isNull()) record.SetSystemName(sys.constData());
    if (!pub.isNull()) record.SetPublisherName(pub.constData());
    if (!prep.isNull()) record.SetPreparerName(prep.constData());
    saveDestination(record);
}

QString DataWinCtlr::windowTitleForDocumentDisplayName(const QString& name) const {
    // The disc is named after the document; a rename of the disc renames the document's display
    // name (never its file), which comes back here with the same text.
    auto* self = const_cast<DataWinCtlr*>(this);
    FS_Tree* tree = self->DLgetDataTreeRef();
    if (tree && name != titledFrom_) {
        titledFrom_ = name;
        const QByteArray utf8 = name.toUtf8();
        if (!utf8.isEmpty() && utf8 != QByteArray(GetTreeTitle(tree))) {
            SetTreetitle(tree, utf8.constData());
            if (DataLayoutModel* model = dataModel()) model->reload();
        }
    }
    return appkit::formatString(appkit::guiMsg("Window Title Format"),
                                {appkit::guiMsg(layoutTitleKey()), name});
}

void DataWinCtlr::BSToggleSmartSwitch(QObject* sender) {
    if (BSsmartSwitch && BSsmartSwitch->isChecked()) {
        if (BSsaoSwitch) BSsaoSwitch->setChecked(false);
        useSAO = false;
    }
    BaseLayoutWinCtlr::BSToggleSmartSwitch(sender);
}

bool DataWinCtlr::checkContent() {
    std::uint32_t items = 0;
    {
        FS_ContentGuard hold(&contentLock());
        items = NumNodes(DLgetDataTreeRef());
    }
    if (items != 0) return true;
    refuseBurn("No Data Selected", "Select Data");
    return false;
}

bool DataWinCtlr::BSburnDisc(QObject* sender) {
    if (!BaseLayoutWinCtlr::BSburnDisc(sender)) return false;
    if (!checkContent()) return false;
    return beginDataAttempt(sender);
}

void DataWinCtlr::BSstartDiscBurn(QObject* sender) {
    const BurnAttemptPtr a = currentAttempt();
    if (!a) return;
    if (sender && sender != this && !a->destination().isImageWriter())
        closeDiscMethod = sender->property("tag").toInt() == 1 ? 1 : 2;
    if (!validateBurningOptions()) return;
    const std::uint32_t ref = createBurnProcess(kBP_KindData);
    if (ref == 0) return;
    // The burn takes the destination and the settings the attempt was accepted with.
    DataBurnSettings s = burnSettings();
    s.writer = a->destination().ref;
    s.imagePath = a->destination().imagePath;
    s.format = a->settings().formatType;
    s.xa = a->settings().useCDXAFormat;
    s.appleExt = a->settings().useAppleExt;
    BurnSetterCalls engine;
    applyDataBurnSettings(installedSetterCalls() ? *installedSetterCalls() : engine, ref, s);
    BaseLayoutWinCtlr::BSstartDiscBurn(this);
    startBurnProcess();
}

DataBurnSettings DataWinCtlr::burnSettings() const {
    DataBurnSettings s;
    s.writer = dstDriveRef;
    s.tree = const_cast<DataWinCtlr*>(this)->DLgetDataTreeRef();
    s.simulate = simulateWrite;
    s.imagePath = cdImageWriterPath.toStdString();
    s.closeDiscMethod = closeDiscMethod;
    s.speed = burningSpeed;
    s.format = formatType;
    s.cacheKB = cacheMultiplier * burningSpeed;
    s.xa = useCDXAFormat;
    s.appleExt = useAppleExt;
    s.sao = useSAO;
    s.burnProof = bufferUnderRunOn;
    s.threadCreator = TC_ThreadCreateCB;
    return s;
}

void DataWinCtlr::setUpBurnProcess(BurnSetterCalls& calls, std::uint32_t ref) const {
    applyDataBurnSettings(calls, ref, burnSettings());
}

}  // namespace tvx::gui
