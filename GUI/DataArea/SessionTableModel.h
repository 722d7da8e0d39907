// The session table of the data options drawer: the data sessions last read from the destination
// drive, by session number, volume title and date. Its rows can be dragged onto the same
// window's data outline, carrying the drive, the outline's handle and the rows.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/content/SessionImport.h"

namespace tvx::gui {

class SessionTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { SessionColumn = 0, TitleColumn = 1, DateColumn = 2 };

    explicit SessionTableModel(QObject* parent = nullptr);

    // Takes over a malloc'd array of records (null with 0 for none) read from `drive`.
    void setSessions(TNC_ISO9660Session* sessions, std::uint16_t count, DC_DeviceRef drive);
    const TNC_ISO9660Session* session(int row) const;
    std::uint16_t numSessions() const { return sessions_ ? count_ : 0; }
    void setOutlineHandle(std::uint32_t handle) { outline_ = handle; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

  private:
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<TNC_ISO9660Session, FreeDeleter> sessions_;
    std::uint16_t count_ = 0;
    DC_DeviceRef drive_ = 0;
    std::uint32_t outline_ = 0;
};

}  // namespace tvx::gui
