#include "GUI/Panels/DiscCDTextSheet.h"

#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cstring>

#include "GUI/Panels/PanelTableModel.h"
#include "engine/burn/queries/DiscQueries.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

DiscCDTextSheet::DiscCDTextSheet(QWidget* window)
    : SheetDialog(window, "cdTextDisplayPanel", "CD-Text Sheet Title") {
    auto* column = new QVBoxLayout(this);
    std::vector<PanelTableModel::Column> columns;
    for (const char* id : {"CDTextTrack", "CDTextTitle", "CDTextPerformer", "CDTextSongWriter",
                           "CDTextComposer", "CDTextArranger"})
        columns.push_back({QString::fromUtf8(id), appkit::guiMsg((std::string(id) + " Column").c_str())});
    model_ = new PanelTableModel(
        std::move(columns), [this] { return int(count_); },
        [this](int row, const QString& id) { return cell(row, id); }, this);
    view_ = makePanelTable(this, "cdTextDisplayView", "CD-Text Sheet Title", model_);
    view_->setMinimumSize(640, 200);
    ok_ = new QPushButton(appkit::guiMsg("OK"), this);
    ok_->setObjectName(QStringLiteral("cdTextDisplayOkButton"));
    ok_->setDefault(true);
    addGuardedButton(ok_);
    column->addWidget(view_, 1);
    column->addWidget(ok_, 0, Qt::AlignRight);
    connect(ok_, &QPushButton::clicked, this, &DiscCDTextSheet::dismiss);
}

bool DiscCDTextSheet::presentTextsOf(DC_DeviceRef drive) {
    texts_.reset();
    count_ = 0;
    char* texts = nullptr;
    std::uint16_t count = 0;
    const tvx::Status read = GDT_CDTEXTInfo(drive, &texts, &count);
    texts_.reset(reinterpret_cast<AudioCDText*>(texts));
    if (read == 0 && texts_) count_ = count;
    model_->reload();
    if (count_ == 0) return false;
    view_->resizeColumnsToContents();
    present();
    return true;
}

QString DiscCDTextSheet::cell(int row, const QString& column) const {
    if (!texts_ || row < 0 || row >= count_) return {};
    if (column == QLatin1String("CDTextTrack"))
        return row == 0 ? appkit::guiMsg("Disc") : QString::number(row);
    const AudioCDText& e = texts_.get()[row];
    // Each field is NUL-terminated inside its 160 bytes; read no further than the field.
    auto field = [](const char(&f)[kAudioCDTextFieldSize]) {
        return QString::fromUtf8(f, qsizetype(strnlen(f, kAudioCDTextFieldSize)));
    };
    if (column == QLatin1String("CDTextTitle")) return field(e.cdTextTitle);
    if (column == QLatin1String("CDTextPerformer")) return field(e.cdTextPerformer);
    if (column == QLatin1String("CDTextSongWriter")) return field(e.cdTextSongwriter);
    if (column == QLatin1String("CDTextComposer")) return field(e.cdTextComposer);
    if (column == QLatin1String("CDTextArranger")) return field(e.cdTextArranger);
    return {};
}

}  // namespace tvx::gui
