#pragma once
// A table of texts addressed column first, then row (the VCL's TStringGrid): what the Data unit
// needs to fill the statistics table without knowing the widget. Only the user-interface
// thread calls these.

#include <string>

namespace platform {

class StringGrid {
 public:
  virtual ~StringGrid() = default;

  // Text of a cell; "" for a cell never written. Coordinates are 0-based; column 0 and row 0
  // are the grid's fixed heading column and row.
  virtual std::string Cells(int col, int row) const = 0;
  // Writes a cell. A cell outside the current ColCount/RowCount keeps its text and shows it
  // once the grid has grown to include it, as the VCL's grid does: callers may write the
  // headings before they set the size.
  virtual void SetCells(int col, int row, const std::string& text) = 0;

  virtual int ColCount() const = 0;
  virtual void SetColCount(int count) = 0;
  virtual int RowCount() const = 0;
  virtual void SetRowCount(int count) = 0;

  // Width of one column and height of one row, in pixels; the others keep their defaults.
  virtual void SetColWidths(int col, int widthPx) = 0;
  virtual void SetRowHeights(int row, int heightPx) = 0;
  virtual int DefaultRowHeight() const = 0;
};

}  // namespace platform
