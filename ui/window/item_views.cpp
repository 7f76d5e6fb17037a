/*
 * Draws the keyboard focus of a tree view, carries indexes and selections through a view's stack
 * of proxy models, and shares a view's width among its columns. The mapping functions walk the
 * proxies one at a time, down to the source or back up from it, so they work with no proxy or with
 * several. ColumnSharer keeps one share per column and turns shares into pixels in Fit, which runs
 * when the viewport is resized or the columns are set. Its own resizing sends the same signal as a
 * user's drag, and fitting_ tells the two apart.
 */
#include "ui/window/item_views.h"

#include <QAbstractProxyModel>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace salvora::ui {

void FocusTreeView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(viewport());
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(2);
    painter.setPen(pen);
    // The pen is two pixels wide and centred on the line, so the rectangle is drawn one pixel in.
    // In a viewport 100 wide the sides run at 1 and 99 and cover pixels 0-1 and 98-99; without the
    // inset half the frame would be clipped.
    painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
}

void FocusTreeView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
    // The frame runs round the whole viewport, so all of it is painted again, not just the current
    // row.
    viewport()->update();
}

void FocusTreeView::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

namespace {

// The proxies from the view's model down to the model below them.
std::vector<const QAbstractProxyModel*> ProxyChain(const QAbstractItemView* view) {
    std::vector<const QAbstractProxyModel*> chain;
    const QAbstractItemModel* model = view->model();
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
        chain.push_back(proxy);
        model = proxy->sourceModel();
    }
    return chain;
}

}  // namespace

QModelIndex SourceIndex(const QModelIndex& index) {
    // An invalid index has no model, so the loop ends at once and it comes back as it was.
    QModelIndex at = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(at.model())) at = proxy->mapToSource(at);
    return at;
}

QAbstractItemModel* SourceModel(const QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(model)) model = proxy->sourceModel();
    return model;
}

QModelIndex ViewIndex(const QAbstractItemView* view, const QModelIndex& source) {
    const std::vector<const QAbstractProxyModel*> chain = ProxyChain(view);
    QModelIndex at = source;
    // Backwards, since the chain starts at the view: the proxy nearest the source must map first.
    // A row that one proxy filters out becomes an invalid index and stays so through the rest.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) at = (*it)->mapFromSource(at);
    return at;
}

QItemSelection SourceSelection(const QItemSelection& selection) {
    QItemSelection at = selection;
    while (!at.isEmpty()) {
        // The first range's model stands for the whole selection, so its ranges must all belong to
        // one model.
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(at.first().model());
        if (!proxy) break;
        at = proxy->mapSelectionToSource(at);
    }
    return at;
}

QItemSelection ViewSelection(const QAbstractItemView* view, const QItemSelection& source) {
    const std::vector<const QAbstractProxyModel*> chain = ProxyChain(view);
    QItemSelection at = source;
    // Rows that a proxy filters out drop from the selection here, so the result can be smaller
    // than what was given.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) at = (*it)->mapSelectionFromSource(at);
    return at;
}

ColumnSharer::ColumnSharer(QTreeView* view) : QObject(view), view_(view) {
    QHeaderView* header = view->header();
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    view->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, &ColumnSharer::UserResized);
}

void ColumnSharer::SetDefaults(const std::vector<int>& widths) {
    shares_.assign(widths.begin(), widths.end());
    QHeaderView* header = view_->header();
    // Hiding a section also signals a resize; without the flag UserResized would take it for a
    // drag and overwrite the shares just set.
    fitting_ = true;
    for (int i = 0; i < static_cast<int>(widths.size()) && i < header->count(); ++i)
        header->setSectionHidden(i, widths[static_cast<std::size_t>(i)] == 0);
    fitting_ = false;
    Fit();
}

void ColumnSharer::ShowColumn(int section, bool shown, int share) {
    QHeaderView* header = view_->header();
    if (section < 0 || section >= header->count()) return;
    if (section >= static_cast<int>(shares_.size())) shares_.resize(static_cast<std::size_t>(section) + 1, 0);
    // Hiding leaves the stored share alone. The share counts against the others as they now stand:
    // shown with 100 beside 300 and 100, a column gets a fifth of the width.
    if (shown) shares_[static_cast<std::size_t>(section)] = share;
    fitting_ = true;
    header->setSectionHidden(section, !shown);
    fitting_ = false;
    Fit();
}

void ColumnSharer::Fit() {
    QHeaderView* header = view_->header();
    const int count = std::min<int>(header->count(), static_cast<int>(shares_.size()));
    double total = 0;
    for (int i = 0; i < count; ++i)
        if (!header->isSectionHidden(i)) total += shares_[static_cast<std::size_t>(i)];
    const int width = view_->viewport()->width();
    if (total <= 0 || width <= 0) return;
    // Shares below their header's text are not shrunk further: the list scrolls instead.
    const QFontMetrics fm(header->font());
    fitting_ = true;
    int given = 0, last = -1;
    for (int i = 0; i < count; ++i) {
        if (header->isSectionHidden(i)) continue;
        // Shares are relative: 300, 100 and 100 in a view 1000 wide give 600, 200 and 200.
        const double share = shares_[static_cast<std::size_t>(i)] / total;
        const QString title = view_->model() ? view_->model()->headerData(i, Qt::Horizontal).toString() : QString();
        // Columns of one shape keep room for their whole value: a cut date reads as another date.
        QString widest = title;
        if (title == QLatin1String("Size")) widest = QStringLiteral("1,023.9 MB");
        else if (title == QLatin1String("Date")) widest = QStringLiteral("30-Sep-2026");
        else if (title == QLatin1String("Time")) widest = QStringLiteral("23:59:59");
        const int minimum = std::max(fm.horizontalAdvance(title), QFontMetrics(view_->font()).horizontalAdvance(widest)) +
                            fm.averageCharWidth() * 2;
        const int w = std::max(minimum, static_cast<int>(share * width));
        header->resizeSection(i, w);
        given += w;
        last = i;
    }
    // Rounding leaves a few pixels: the last column takes them.
    if (last >= 0 && given < width) header->resizeSection(last, header->sectionSize(last) + width - given);
    fitting_ = false;
}

bool ColumnSharer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Resize) Fit();
    return QObject::eventFilter(watched, event);
}

void ColumnSharer::UserResized(int section, int oldSize, int newSize) {
    (void)oldSize;
    if (fitting_ || section < 0 || section >= static_cast<int>(shares_.size())) return;
    // The user's widths become the shares; the others keep their size now.
    QHeaderView* header = view_->header();
    // A hidden column keeps its old share, as its size now reads 0. Shares of 500 and 100 pixels,
    // once the view is 1200 wide, become 1000 and 200.
    for (int i = 0; i < static_cast<int>(shares_.size()) && i < header->count(); ++i)
        if (!header->isSectionHidden(i)) shares_[static_cast<std::size_t>(i)] = header->sectionSize(i);
    shares_[static_cast<std::size_t>(section)] = newSize;
}

}  // namespace salvora::ui
