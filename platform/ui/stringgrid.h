#pragma once

// A string grid: cells of ANSI text in columns and rows, row 0 fixed as the header, whole-row
// selection, and every cell drawn through OnDrawCell when a form sets it. The cells are the
// data; the widget only shows them.

#include <functional>
#include <string>
#include <vector>

#include <QAbstractScrollArea>

class QPainter;

namespace platform {

class TStringGrid : public QAbstractScrollArea
{
public:
    struct DrawState
    {
        bool fixed = false; // a header cell
        bool selected = false; // a cell of the selected row
        bool focused = false; // the grid has the focus
    };
    // Draws one cell; the painter is clipped to rect.
    using DrawCellHandler = std::function<void(
        int col, int row, const QRect& rect, const DrawState& state, QPainter& painter)>;

    explicit TStringGrid(QWidget* parent);

    int ColCount() const { return static_cast<int>(m_colWidths.size()); }
    void SetColCount(int count);
    int RowCount() const { return m_rowCount; }
    // Rows beyond the new count lose their cells; new rows are empty.
    void SetRowCount(int count);
    int FixedRows() const { return 1; }

    int ColWidth(int col) const;
    void SetColWidth(int col, int width);
    int DefaultRowHeight() const { return m_rowHeight; }
    void SetDefaultRowHeight(int height);

    // Cells outside the grid read as empty and ignore writes.
    std::string Cell(int col, int row) const;
    void SetCell(int col, int row, const std::string& text);
    // The cells of one row, and the class library's comma text ("001,,,": cells split at
    // commas, a cell may be double-quoted).
    std::vector<std::string> RowCells(int row) const;
    void SetRowCells(int row, const std::vector<std::string>& cells);
    void SetRowCommaText(int row, const std::string& commaText);

    // The selected row (1..RowCount-1; 0 when the grid has only its header row).
    int Row() const { return m_row; }
    void SetRow(int row);
    int TopRow() const { return m_topRow; }

    // Free value for the form's own use.
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    QColor FixedColor() const { return m_fixedColor; }
    void SetFixedColor(const QColor& color);

    // A cell's rectangle in the viewport's pixels; empty when it is not visible.
    QRect CellRect(int col, int row) const;
    // The cell under a viewport point; false when there is none.
    bool MouseToCell(const QPoint& point, int* col, int* row) const;

    // Redraws every cell now.
    void Repaint();

    DrawCellHandler OnDrawCell;
    std::function<void()> OnClick; // the selection changed by mouse or key, or a click
    std::function<void()> OnDblClick;
    // Key down before the grid moves the selection; set key to 0 to keep the grid from it.
    std::function<void(int& key, Qt::KeyboardModifiers modifiers)> OnKeyDown;
    std::function<void(int& key, Qt::KeyboardModifiers modifiers)> OnKeyUp;
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y)>
        OnMouseUp;

    // The grid's own drawing of a cell, for forms that draw only some cells themselves.
    void DefaultDrawCell(
        int col, int row, const QRect& rect, const DrawState& state, QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int VisibleScrollRows() const;
    void UpdateScrollBar();
    void MakeRowVisible(int row);
    void SelectRow(int row, bool notify);

    std::vector<int> m_colWidths;
    std::vector<std::vector<std::string>> m_cells; // [row][col]
    int m_rowCount = 0;
    int m_rowHeight = 24;
    int m_row = 0;
    int m_topRow = 1;
    int m_tag = 0;
    QColor m_fixedColor;
};

} // namespace platform
