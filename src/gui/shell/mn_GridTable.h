#pragma once
// The table view both grids of the main window share: column widths as a plain vector (a width
// of 0 hides the column), the last column stretched to fill the grid, and rows reordered by
// dragging one onto another.
//
// The row drag is the view's own state, not a platform drag: a press on a data row arms it,
// a move past the system's drag distance starts it, and the release drops it on the row below
// the pointer when CanDropRow allows. Nothing waits in a nested event loop.
#include <QPersistentModelIndex>
#include <QTableView>
#include <vector>

class TGridTableView : public QTableView {
    Q_OBJECT
public:
    explicit TGridTableView(QWidget* parent = nullptr);

    /// The widths of all columns, 0 for a hidden column.
    std::vector<int> ColumnWidths() const;
    /// Applies widths (0 hides a column), then stretches the last column.
    void SetColumnWidths(const std::vector<int>& widths);
    /// Stretches the last column over the rest of the grid (at least 3 pixels).
    void FitLastColumn();
    /// Data rows have this height; the header has headerHeight (0 leaves it as the style says).
    void SetRowHeights(int rowHeight, int headerHeight);

    /// A row drag is under way.
    bool RowDragging() const { return dragging_; }
    /// A row drag starts only from a press with Ctrl held (the floating window's grid, where a
    /// plain press moves the window).
    bool RowDragNeedsCtrl = false;

protected:
    /// Whether the row from may be dropped on the row to (rows of the model).
    virtual bool CanDropRow(int from, int to) const = 0;
    virtual void DropRow(int from, int to) = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void endDrag();

    bool applying_ = false;
    bool armed_ = false;
    bool dragging_ = false;
    /// The dragged row; follows moves and becomes invalid when its row goes.
    QPersistentModelIndex dragIndex_;
    QPoint pressPos_;
};
