#pragma once
// A string grid held in memory for tests: the texts, the size and the pixel sizes set, with
// the VCL grid's start values (5 x 5 cells, 64 px columns, 24 px rows) unless given.

#include <map>
#include <string>
#include <utility>

#include "platform/string_grid.h"

namespace fakes {

class MemoryGrid : public platform::StringGrid {
 public:
  explicit MemoryGrid(int defaultRowHeightPx = 24, int defaultColWidthPx = 64)
      : defaultRowHeight_(defaultRowHeightPx), defaultColWidth_(defaultColWidthPx) {}

  std::string Cells(int col, int row) const override {
    const auto it = cells_.find({col, row});
    return it == cells_.end() ? std::string() : it->second;
  }
  void SetCells(int col, int row, const std::string& text) override { cells_[{col, row}] = text; }
  int ColCount() const override { return colCount_; }
  void SetColCount(int count) override { colCount_ = count; }
  int RowCount() const override { return rowCount_; }
  void SetRowCount(int count) override { rowCount_ = count; }
  void SetColWidths(int col, int widthPx) override { colWidths_[col] = widthPx; }
  void SetRowHeights(int row, int heightPx) override { rowHeights_[row] = heightPx; }
  int DefaultRowHeight() const override { return defaultRowHeight_; }

  int ColWidth(int col) const {
    const auto it = colWidths_.find(col);
    return it == colWidths_.end() ? defaultColWidth_ : it->second;
  }
  int RowHeight(int row) const {
    const auto it = rowHeights_.find(row);
    return it == rowHeights_.end() ? defaultRowHeight_ : it->second;
  }
  // Every cell ever written, empty ones included.
  const std::map<std::pair<int, int>, std::string>& written() const { return cells_; }

 private:
  std::map<std::pair<int, int>, std::string> cells_;
  std::map<int, int> colWidths_;
  std::map<int, int> rowHeights_;
  int colCount_ = 5;
  int rowCount_ = 5;
  int defaultRowHeight_;
  int defaultColWidth_;
};

}  // namespace fakes
