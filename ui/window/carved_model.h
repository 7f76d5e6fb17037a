#pragma once
// The files a raw recovery writes, as the raw page lists them: one row per
// file, added as the worker writes it. The window follows the run's list on
// its own timer; the worker never waits for it. The list stays after the run
// until the next one starts.
#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "session/raw_state.h"

namespace salvora::ui {

class CarvedFilesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName, kStartSector, kSize, kFound, kColumns };

    explicit CarvedFilesModel(const RawState& raw, QObject* parent = nullptr);

    // Takes the files written since the last call; true when rows came or went.
    bool Refresh();
    std::uint64_t Bytes() const { return bytes_; }
    // Files whose length is a guess from end markers.
    int Estimated() const { return estimated_; }
    const std::vector<CarvedFile>& Files() const { return files_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const RawState& raw_;
    std::uint64_t run_ = ~std::uint64_t(0);
    std::vector<CarvedFile> files_;
    std::uint64_t bytes_ = 0;
    int estimated_ = 0;
};

}  // namespace salvora::ui
