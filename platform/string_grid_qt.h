#pragma once
// StringGrid over a QTableWidget whose own headers are hidden: the fixed heading column and
// row are the table's first column and row, painted as fixed cells (their own background, grid
// lines around them) while the other cells get only a line between rows. Only the
// user-interface thread calls it.

#include <QColor>

#include <map>
#include <string>
#include <utility>

#include "platform/string_grid.h"

class QTableWidget;

namespace platform {

class QtStringGrid : public StringGrid {
 public:
  // Takes over the look of `table`, which must outlive this object. The table's default
  // section sizes are the grid's default column width and row height.
  QtStringGrid(QTableWidget& table, QColor fixedColor, QColor lineColor);

  std::string Cells(int col, int row) const override;
  void SetCells(int col, int row, const std::string& text) override;
  int ColCount() const override;
  void SetColCount(int count) override;
  int RowCount() const override;
  void SetRowCount(int count) override;
  void SetColWidths(int col, int widthPx) override;
  void SetRowHeights(int row, int heightPx) override;
  int DefaultRowHeight() const override;

 private:
  void ShowCell(int col, int row, const std::string& text);
  void ShowStoredCells();

  QTableWidget& table_;
  // Every text ever written, also outside the current size, so that a grid that grows shows
  // what was written into the new cells beforehand.
  std::map<std::pair<int, int>, std::string> texts_;
};

}  // namespace platform
