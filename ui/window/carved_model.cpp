/*
 * Keeps a table of the files a raw recovery has carved and lets it grow by polling: every Refresh
 * asks the raw state for what lies past the rows already held, appends it and adds it to the
 * running totals. The run number tells more output of the same run from the start of another,
 * which empties the table first. The view's questions are answered from the model's own list, so
 * rows change only inside Refresh.
 */
#include "ui/window/carved_model.h"

#include "base/text.h"

namespace salvora::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
}  // namespace

CarvedFilesModel::CarvedFilesModel(const RawState& raw, QObject* parent) : QAbstractTableModel(parent), raw_(raw) {
    Refresh();
}

bool CarvedFilesModel::Refresh() {
    const std::uint64_t run = raw_.CarvedRuns();
    bool changed = false;
    if (run != run_) {
        // The number is taken over even when no rows are held; the reset is skipped then, as there
        // is nothing for a view to drop.
        run_ = run;
        if (!files_.empty()) {
            beginResetModel();
            files_.clear();
            bytes_ = 0;
            estimated_ = 0;
            endResetModel();
            changed = true;
        }
    }
    // The row count doubles as the read position, so rows must stay in the order they came and
    // none may be removed singly.
    std::vector<CarvedFile> more = raw_.Carved(files_.size());
    // A run that began between the two reads is taken at the next round.
    if (more.empty() || raw_.CarvedRuns() != run_) return changed;
    // The last row is inclusive: 3 rows held and 2 new ones announce rows 3 to 4. An empty batch
    // would announce a last row before the first, hence the return above.
    const int first = static_cast<int>(files_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(more.size()) - 1);
    for (CarvedFile& f : more) {
        bytes_ += f.length;
        if (!f.exact) ++estimated_;
        files_.push_back(std::move(f));
    }
    endInsertRows();
    return true;
}

int CarvedFilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

int CarvedFilesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant CarvedFilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(files_.size())) return QVariant();
    const CarvedFile& f = files_[static_cast<std::size_t>(index.row())];
    if (role == Qt::TextAlignmentRole)
        return int((index.column() == kStartSector || index.column() == kSize ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return QVariant();
    switch (index.column()) {
        case kName: return Q(f.name);
        case kStartSector: return Q(Dec64(f.startSector));
        case kSize: return Q(Dec64(f.length));
        case kFound: return f.exact ? QStringLiteral("whole, by its structure") : QStringLiteral("to its end marker");
        default: return QVariant();
    }
}

QVariant CarvedFilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    switch (section) {
        case kName: return QStringLiteral("Files Recovered");
        case kStartSector: return QStringLiteral("Start Sector");
        case kSize: return QStringLiteral("Size");
        case kFound: return QStringLiteral("Length");
        default: return QVariant();
    }
}

}  // namespace salvora::ui
