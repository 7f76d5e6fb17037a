#pragma once
// The item views of the main window and what they share: a tree or list
// that shows where the keyboard is, columns that share the view's width, and
// the mapping of a view's index to its model's through any proxy models
// (sorting and filtering sit between a model and its view).
#include <QHeaderView>
#include <QItemSelection>
#include <QModelIndex>
#include <QTreeView>
#include <vector>

class QAbstractItemModel;

namespace salvora::ui {

// A tree view that draws a frame in the highlight colour while it has the
// keyboard, and takes its first row as the current one when it gets the
// keyboard without any, so the focus is always seen.
class FocusTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The index of a view's model as the model below every proxy knows it.
QModelIndex SourceIndex(const QModelIndex& index);
// The index a view shows for an index of the model below its proxies.
QModelIndex ViewIndex(const QAbstractItemView* view, const QModelIndex& source);
// A selection of a view's model as the model below every proxy knows it, and back.
QItemSelection SourceSelection(const QItemSelection& selection);
QItemSelection ViewSelection(const QAbstractItemView* view, const QItemSelection& source);
// The model below every proxy of a view.
QAbstractItemModel* SourceModel(const QAbstractItemView* view);

// Keeps a list's visible columns filling its width: each keeps its share,
// the shares being the default widths until the user sizes a column, and
// the user's widths from then on. Columns stay movable and sizable.
class ColumnSharer : public QObject {
    Q_OBJECT
public:
    explicit ColumnSharer(QTreeView* view);
    // The widths to share from (pixels at the window's scale; 0 hides a column).
    void SetDefaults(const std::vector<int>& widths);
    // Fits the columns to the view's width now.
    void Fit();
    // Shows or hides one column; shown, it takes `share` from the others.
    void ShowColumn(int section, bool shown, int share);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UserResized(int section, int oldSize, int newSize);
    QTreeView* view_;
    std::vector<double> shares_;
    bool fitting_ = false;
};

}  // namespace salvora::ui
