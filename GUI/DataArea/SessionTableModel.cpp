#include "GUI/DataArea/SessionTableModel.h"

#include <QMimeData>
#include <set>

#include "GUI/DataModels/DragPayload.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

SessionTableModel::SessionTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void SessionTableModel::setSessions(TNC_ISO9660Session* sessions, std::uint16_t count, DC_DeviceRef drive) {
    beginResetModel();
    sessions_.reset(sessions);
    count_ = sessions ? count : 0;
    drive_ = drive;
    endResetModel();
}

const TNC_ISO9660Session* SessionTableModel::session(int row) const {
    return row >= 0 && row < numSessions() ? sessions_.get() + row : nullptr;
}

int SessionTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : numSessions();
}

int SessionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant SessionTableModel::data(const QModelIndex& index, int role) const {
    const TNC_ISO9660Session* s = session(index.row());
    if (!s || role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case SessionColumn:
            return int(s->sessionNumber);
        case TitleColumn:
            return QString::fromUtf8(s->volumeName);
        case DateColumn:
            return QString::fromStdString(timeText(s->creationDate, "%b %d, %Y").substr(0, 15));
        default:
            return {};
    }
}

QVariant SessionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const keys[] = {"Session", "Title", "Date"};
    return section >= 0 && section < 3 ? appkit::guiMsg(keys[section]) : QVariant();
}

Qt::ItemFlags SessionTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled
                           : Qt::NoItemFlags;
}

QStringList SessionTableModel::mimeTypes() const {
    return {QString::fromLatin1(kSessionTableDragType)};
}

QMimeData* SessionTableModel::mimeData(const QModelIndexList& indexes) const {
    SessionDrag drag;
    drag.token = processDragToken();
    drag.drive = drive_;
    drag.outline = outline_;
    std::set<int> rows;
    for (const QModelIndex& i : indexes) rows.insert(i.row());
    drag.rows.assign(rows.begin(), rows.end());
    auto* mime = new QMimeData;
    const std::string bytes = encodeSessionDrag(drag);
    mime->setData(QString::fromLatin1(kSessionTableDragType),
                  QByteArray(bytes.data(), qsizetype(bytes.size())));
    return mime;
}

Qt::DropActions SessionTableModel::supportedDragActions() const {
    return Qt::CopyAction;
}

}  // namespace tvx::gui
