/*
 * Keeps texts in a map keyed by column, then row, and mirrors into the table widget those that
 * fall inside its current size. Writing a cell updates the map first, then the widget; a change of
 * size replays the whole map into the widget. Reads of texts come from the map alone, while sizes
 * are read from the widget. Painting is left to a delegate installed on the table.
 */
#include "platform/string_grid_qt.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace platform {
namespace {

constexpr int kFixedCols = 1;
constexpr int kFixedRows = 1;
constexpr int kTextMarginPx = 2;

bool IsFixed(const QModelIndex& index) {
  return index.column() < kFixedCols || index.row() < kFixedRows;
}

// Paints a cell as the VCL grid does: the fixed cells' background, the text 2 px from the left
// and cut at the cell's edge (never shortened with an ellipsis), a line below every row, and
// lines between fixed cells only.
class FixedCellDelegate : public QStyledItemDelegate {
 public:
  FixedCellDelegate(QColor fixedColor, QColor lineColor, QObject* parent)
      : QStyledItemDelegate(parent), fixedColor_(fixedColor), lineColor_(lineColor) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QRect cell = option.rect;
    // The view shares one painter among its cells, so the clip, font and pen set here must not
    // leak into the next one.
    painter->save();
    painter->setClipRect(cell);
    if (IsFixed(index)) painter->fillRect(cell, fixedColor_);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(cell.adjusted(kTextMarginPx, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    // Drawn last, so that the lines lie over text and background. QRect's bottom and right edges
    // are inside the cell: one 20 px high starting at y 0 gets its line at y 19, within the clip.
    painter->setPen(lineColor_);
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    if (IsFixed(index)) painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->restore();
  }

 private:
  QColor fixedColor_;
  QColor lineColor_;
};

}  // namespace

QtStringGrid::QtStringGrid(QTableWidget& table, QColor fixedColor, QColor lineColor)
    : table_(table) {
  table_.setShowGrid(false);
  table_.horizontalHeader()->hide();
  table_.verticalHeader()->hide();
  table_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A view does not own its delegate; the table as parent deletes it.
  table_.setItemDelegate(new FixedCellDelegate(fixedColor, lineColor, &table_));
}

std::string QtStringGrid::Cells(int col, int row) const {
  const auto found = texts_.find({col, row});
  return found == texts_.end() ? std::string() : found->second;
}

void QtStringGrid::SetCells(int col, int row, const std::string& text) {
  texts_[{col, row}] = text;
  ShowCell(col, row, text);
}

int QtStringGrid::ColCount() const { return table_.columnCount(); }

void QtStringGrid::SetColCount(int count) {
  table_.setColumnCount(count);
  ShowStoredCells();
}

int QtStringGrid::RowCount() const { return table_.rowCount(); }

void QtStringGrid::SetRowCount(int count) {
  // Shrinking deletes the items of the rows cut off; their texts stay in texts_ and return when
  // the grid grows again.
  table_.setRowCount(count);
  ShowStoredCells();
}

void QtStringGrid::SetColWidths(int col, int widthPx) { table_.setColumnWidth(col, widthPx); }

void QtStringGrid::SetRowHeights(int row, int heightPx) { table_.setRowHeight(row, heightPx); }

int QtStringGrid::DefaultRowHeight() const {
  return table_.verticalHeader()->defaultSectionSize();
}

// A cell outside the table's current size stays only in texts_.
void QtStringGrid::ShowCell(int col, int row, const std::string& text) {
  if (col < 0 || row < 0 || col >= table_.columnCount() || row >= table_.rowCount()) return;
  const QString shown = QString::fromStdString(text);
  // QTableWidget takes the row first, the reverse of this class's order.
  if (QTableWidgetItem* item = table_.item(row, col)) {
    item->setText(shown);
    return;
  }
  auto* item = new QTableWidgetItem(shown);
  // Enabled alone leaves out the selectable and editable flags a new item has by default.
  item->setFlags(Qt::ItemIsEnabled);
  table_.setItem(row, col, item);
}

void QtStringGrid::ShowStoredCells() {
  for (const auto& [cell, text] : texts_) ShowCell(cell.first, cell.second, text);
}

}  // namespace platform
