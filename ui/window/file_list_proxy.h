#pragma once
// Find and filter over the file list's model, never a copy of its rows: a
// name with wildcards, deleted only, states, a family of types, a size and a
// date window; sorting by every column on the keys the model gives
// (kSortKeyRole), so sizes sort as numbers and dates as dates.
#include <QSortFilterProxyModel>
#include <cstdint>
#include <string>
#include <vector>

#include "base/file_filter.h"

namespace salvora::ui {

class FileListProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FileListProxy(QObject* parent = nullptr);
    void setSourceModel(QAbstractItemModel* model) override;

    // What a search box's text finds, as the command line's wildcards: a
    // bare word finds the names that hold it.
    static std::string SearchPattern(const QString& typed);
    // Wildcards as the command line takes them; empty: every name.
    void SetNamePattern(const QString& pattern);
    void SetDeletedOnly(bool on);
    // Bits of StateFilter; 0: every state.
    void SetStates(unsigned states);
    // "pictures", "documents", "video", "audio", "archives"; empty: every type.
    void SetFamily(const QString& family);
    // Bytes, both ends included; max 0: no upper end.
    void SetSizeRange(std::uint64_t min, std::uint64_t max);
    // DateKey values, both ends included; 0: no end.
    void SetDateRange(std::int64_t from, std::int64_t to);
    // Folders pass no filter but the name: with any other filter on they go.
    bool FilterOn() const;
    // Several filters set at once, the rows filtered once after them.
    template <class F>
    void Batch(F&& set) {
        batching_ = true;
        set();
        batching_ = false;
        Refilter();
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    int Column(const char* header) const;
    // The columns the filters read, found once per shape of the model.
    struct Columns {
        int type = -1, state = -1, size = -1, date = -1;
    };
    const Columns& FilterColumns() const;
    QString Cell(int row, int column) const;
    void Changed();
    // The rows filtered again; rebuilt whole when many come back, which costs
    // a big folder less than inserting them range by range.
    void Refilter();

    std::string pattern_;
    bool deletedOnly_ = false;
    FileFilter filter_;  // states and the family's extensions
    std::uint64_t minSize_ = 0, maxSize_ = 0;
    std::int64_t fromDate_ = 0, toDate_ = 0;
    mutable Columns columns_;
    mutable bool columnsKnown_ = false;
    bool batching_ = false;
    // The sort keys of the sorted column, read once per sort rather than
    // twice per comparison; dropped when the rows change.
    mutable std::vector<QVariant> keys_;
    mutable int keysColumn_ = -1;
};

}  // namespace salvora::ui
