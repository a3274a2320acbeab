// The string grid over a real QTableWidget, on Qt's offscreen platform.

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>

#include <memory>

#include <gtest/gtest.h>

#include "platform/string_grid_qt.h"

namespace {

// Opaque colours that no data cell uses, so a sampled pixel shows whether a fixed cell, a line or
// the black background was painted there.
const QColor kFixed(0x40, 0x40, 0x40);
const QColor kLine(0x80, 0x80, 0x80);

class QtStringGridTest : public ::testing::Test {
 protected:
  QtStringGridTest() {
    table.setColumnCount(6);
    table.setRowCount(6);
    table.horizontalHeader()->setMinimumSectionSize(10);
    table.horizontalHeader()->setDefaultSectionSize(90);
    table.verticalHeader()->setMinimumSectionSize(10);
    table.verticalHeader()->setDefaultSectionSize(35);
    table.setStyleSheet("QTableWidget { background-color: black; border: none; }");
    // The grid comes last, over a table that already has its 6 by 6 size, its default section
    // sizes of 90 and 35, and its style sheet.
    grid = std::make_unique<platform::QtStringGrid>(table, kFixed, kLine);
  }

  std::string Shown(int col, int row) {
    const QTableWidgetItem* item = table.item(row, col);
    return item ? item->text().toStdString() : "<none>";
  }

  // The grid is declared after the table it is built on, so it is destroyed first.
  QTableWidget table;
  std::unique_ptr<platform::QtStringGrid> grid;
};

TEST_F(QtStringGridTest, CellsAreAddressedColumnFirst) {
  grid->SetCells(2, 1, "0.800");
  EXPECT_EQ(grid->Cells(2, 1), "0.800");
  EXPECT_EQ(Shown(2, 1), "0.800");
  // The transposed position must have no item. If column and row were mixed up, the text would
  // turn up here.
  EXPECT_EQ(Shown(1, 2), "<none>");
  EXPECT_EQ(grid->Cells(1, 2), "");
  grid->SetCells(2, 1, "0.900");
  EXPECT_EQ(Shown(2, 1), "0.900");
}

// The statistics headings are written before the grid is grown to hold them.
TEST_F(QtStringGridTest, CellWrittenBeyondTheSize_ShowsOnceTheGridGrows) {
  // The fixture's rows are 0 to 5, so row 7 has no place in the table yet.
  grid->SetCells(0, 7, "Время");
  EXPECT_EQ(grid->Cells(0, 7), "Время");
  // The write is remembered by the grid but must not grow the table.
  EXPECT_EQ(table.rowCount(), 6);
  grid->SetRowCount(8);
  EXPECT_EQ(grid->RowCount(), 8);
  EXPECT_EQ(Shown(0, 7), "Время");
  grid->SetCells(6, 0, "extra");
  grid->SetColCount(7);
  EXPECT_EQ(grid->ColCount(), 7);
  EXPECT_EQ(Shown(6, 0), "extra");
}

TEST_F(QtStringGridTest, SizesOfOneColumnAndRow_OthersKeepTheDefaults) {
  EXPECT_EQ(grid->DefaultRowHeight(), 35);
  grid->SetColWidths(0, 300);
  grid->SetRowHeights(0, 40);
  EXPECT_EQ(table.columnWidth(0), 300);
  EXPECT_EQ(table.columnWidth(1), 90);
  EXPECT_EQ(table.rowHeight(0), 40);
  EXPECT_EQ(table.rowHeight(1), 35);
}

TEST_F(QtStringGridTest, Cells_CannotBeEdited) {
  grid->SetCells(1, 1, "4.0");
  EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(table.item(1, 1)->flags() & Qt::ItemIsEditable);
}

// The heading column and row are dark grey with lines between them; a data cell is the
// table's black with a line below it only.
TEST_F(QtStringGridTest, Painting_FixedCellsGreyDataCellsBlackLinesBetweenRows) {
  // Columns 0 to 2 take 270 pixels and rows 0 to 2 take 105, so the cells sampled below lie inside
  // the shown area.
  table.resize(600, 300);
  table.show();
  // visualRect gives viewport coordinates, so grabbing the viewport lets the rectangles index the
  // image directly.
  const QImage image = table.viewport()->grab().toImage();
  const QRect heading = table.visualRect(table.model()->index(0, 1));
  const QRect rowHeading = table.visualRect(table.model()->index(2, 0));
  const QRect data = table.visualRect(table.model()->index(2, 2));
  EXPECT_EQ(image.pixelColor(heading.center()), kFixed);
  EXPECT_EQ(image.pixelColor(rowHeading.center()), kFixed);
  EXPECT_EQ(image.pixelColor(data.center()), QColor(Qt::black));
  // QRect::bottom() is the last pixel row still inside the cell, so the line is expected within
  // the cell itself.
  EXPECT_EQ(image.pixelColor(data.center().x(), data.bottom()), kLine);
  EXPECT_EQ(image.pixelColor(data.right(), data.center().y()), QColor(Qt::black))
      << "no vertical line between data cells";
  EXPECT_EQ(image.pixelColor(rowHeading.right(), rowHeading.center().y()), kLine);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, whose constructor picks the platform plugin.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
