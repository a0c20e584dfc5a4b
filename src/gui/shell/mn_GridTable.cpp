/*
 * Keeps the columns of a table view filling its width and lets a row be dragged onto another.
 * Width changes made by the user, by SetColumnWidths() or by a resize of the view lead to
 * FitLastColumn(); applying_ is set while the code itself sets widths, so that sectionResized does
 * not start another fit. A drag goes from the press (armed_) over a move (dragging_) to the
 * release, where endDrag() clears both flags before the subclass's DropRow() does the work.
 */
#include "gui/shell/mn_GridTable.h"

#include "model/mn_FileOperations.h"
#include "shell/mn_GridTools.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>

TGridTableView::TGridTableView(QWidget* parent)
    : QTableView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    // A larger minimum from the style would hold back narrow columns; here a width may go down to
    // 1 pixel.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setStretchLastSection(false);
    // A resize of the last column starts no fit, since that column is the one being fitted.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        if (!applying_ && model() && section < model()->columnCount() - 1)
            FitLastColumn();
    });
}

std::vector<int> TGridTableView::ColumnWidths() const
{
    std::vector<int> widths;
    const int n = model() ? model()->columnCount() : 0;
    for (int i = 0; i < n; ++i)
        widths.push_back(isColumnHidden(i) ? 0 : columnWidth(i));
    return widths;
}

void TGridTableView::SetColumnWidths(const std::vector<int>& widths)
{
    applying_ = true;
    const int n = model() ? model()->columnCount() : 0;
    // Columns beyond the end of widths keep what they had, and surplus widths are ignored.
    for (int i = 0; i < n && size_t(i) < widths.size(); ++i) {
        if (widths[size_t(i)] <= 0) {
            setColumnHidden(i, true);
        } else {
            setColumnHidden(i, false);
            setColumnWidth(i, widths[size_t(i)]);
        }
    }
    applying_ = false;
    FitLastColumn();
}

void TGridTableView::FitLastColumn()
{
    try {
        std::vector<int> widths = ColumnWidths();
        if (!::FitLastColumn(widths, viewport()->width()))
            return;
        applying_ = true;
        const int last = int(widths.size()) - 1;
        if (!isColumnHidden(last))
            setColumnWidth(last, widths.back());
        applying_ = false;
    } catch (const std::exception& e) {
        applying_ = false;
        LogError(objectName() + QStringLiteral(".FitLastColumn: ") + whatText(e));
    }
}

void TGridTableView::SetRowHeights(int rowHeight, int headerHeight)
{
    if (rowHeight > 0) {
        verticalHeader()->setMinimumSectionSize(1);
        verticalHeader()->setDefaultSectionSize(rowHeight);
    }
    if (headerHeight > 0)
        horizontalHeader()->setFixedHeight(headerHeight);
}

void TGridTableView::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first so that the row is selected as usual. armed_ is then cleared, so
    // an earlier press cannot start a drag.
    QTableView::mousePressEvent(event);
    armed_ = false;
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (RowDragNeedsCtrl && !(event->modifiers() & Qt::ControlModifier))
        return;
    if (index.isValid() && (index.flags() & Qt::ItemIsDragEnabled)) {
        armed_ = true;
        dragIndex_ = index;
        pressPos_ = event->position().toPoint();
    }
}

void TGridTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (armed_ && !dragging_ && (event->buttons() & Qt::LeftButton)
        && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
    }
    // From the start of a drag the base class sees no more moves, so the selection does not follow
    // the pointer.
    if (!dragging_) {
        QTableView::mouseMoveEvent(event);
        return;
    }
    const int to = rowAt(pos.y());
    setCursor(
        dragIndex_.isValid() && to >= 0 && CanDropRow(dragIndex_.row(), to) ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
    event->accept();
}

void TGridTableView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_) {
        armed_ = false;
        QTableView::mouseReleaseEvent(event);
        return;
    }
    // Both rows are read before endDrag() resets dragIndex_. from is -1 if the dragged row was
    // removed meanwhile, and rowAt() gives -1 where there is no row; either means no drop.
    const int from = dragIndex_.isValid() ? dragIndex_.row() : -1;
    const int to = rowAt(event->position().toPoint().y());
    // The drag state is cleared before DropRow(), which may change the model.
    endDrag();
    event->accept();
    if (from >= 0 && to >= 0 && CanDropRow(from, to))
        DropRow(from, to);
}

void TGridTableView::endDrag()
{
    armed_ = false;
    dragging_ = false;
    dragIndex_ = QPersistentModelIndex();
    unsetCursor();
    // The press began a selection the view itself would have ended on release.
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
}

void TGridTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    FitLastColumn();
}
