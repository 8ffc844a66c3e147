#include "stringgrid.h"
#include "platform/ui/handlerguard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "qtansi.h"

namespace platform {

namespace {
    constexpr int kGridLine = 1;
}

TStringGrid::TStringGrid(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_fixedColor(palette().color(QPalette::Button))
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    SetColCount(5);
    SetRowCount(5);
}

void TStringGrid::SetColCount(int count)
{
    count = std::max(1, count);
    m_colWidths.resize(static_cast<size_t>(count), 64);
    for (auto& row : m_cells)
        row.resize(static_cast<size_t>(count));
    viewport()->update();
}

void TStringGrid::SetRowCount(int count)
{
    count = std::max(1, count);
    m_rowCount = count;
    m_cells.resize(static_cast<size_t>(count));
    for (auto& row : m_cells)
        row.resize(m_colWidths.size());
    if (m_row >= count || m_row == 0)
        m_row = count > 1 ? std::min(std::max(m_row, 1), count - 1) : 0;
    UpdateScrollBar();
    viewport()->update();
}

int TStringGrid::ColWidth(int col) const
{
    if (col < 0 || col >= ColCount())
        return 0;
    return m_colWidths[static_cast<size_t>(col)];
}

void TStringGrid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= ColCount())
        return;
    m_colWidths[static_cast<size_t>(col)] = std::max(0, width);
    viewport()->update();
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    m_rowHeight = std::max(1, height);
    UpdateScrollBar();
    viewport()->update();
}

std::string TStringGrid::Cell(int col, int row) const
{
    if (row < 0 || row >= m_rowCount || col < 0 || col >= ColCount())
        return {};
    return m_cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void TStringGrid::SetCell(int col, int row, const std::string& text)
{
    if (row < 0 || row >= m_rowCount || col < 0 || col >= ColCount())
        return;
    auto& cell = m_cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
    if (cell == text)
        return;
    cell = text;
    viewport()->update();
}

std::vector<std::string> TStringGrid::RowCells(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return std::vector<std::string>(m_colWidths.size());
    return m_cells[static_cast<size_t>(row)];
}

void TStringGrid::SetRowCells(int row, const std::vector<std::string>& cells)
{
    if (row < 0 || row >= m_rowCount)
        return;
    auto& target = m_cells[static_cast<size_t>(row)];
    for (size_t c = 0; c < target.size(); ++c)
        target[c] = c < cells.size() ? cells[c] : std::string();
    viewport()->update();
}

void TStringGrid::SetRowCommaText(int row, const std::string& commaText)
{
    // Items are separated by commas; a double-quoted item may hold commas and doubled quotes.
    // Blanks outside quotes also separate items in the class library, but the forms only pass
    // texts without blanks, so a blank is kept as part of an item here.
    std::vector<std::string> items;
    std::string current;
    size_t i = 0;
    bool itemStarted = false;
    while (i <= commaText.size()) {
        if (i == commaText.size()) {
            if (itemStarted || !items.empty() || !current.empty())
                items.push_back(current);
            break;
        }
        const char ch = commaText[i];
        if (ch == '"' && current.empty()) {
            ++i;
            while (i < commaText.size()) {
                if (commaText[i] == '"') {
                    if (i + 1 < commaText.size() && commaText[i + 1] == '"') {
                        current += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                current += commaText[i++];
            }
            itemStarted = true;
            continue;
        }
        if (ch == ',') {
            items.push_back(current);
            current.clear();
            itemStarted = true;
            ++i;
            continue;
        }
        current += ch;
        itemStarted = true;
        ++i;
    }
    SetRowCells(row, items);
}

void TStringGrid::SetRow(int row) { SelectRow(row, false); }

void TStringGrid::SelectRow(int row, bool notify)
{
    if (m_rowCount <= 1)
        return;
    row = std::clamp(row, 1, m_rowCount - 1);
    const bool changed = row != m_row;
    m_row = row;
    MakeRowVisible(row);
    viewport()->update();
    if (changed && notify && OnClick)
        OnClick();
}

void TStringGrid::SetFixedColor(const QColor& color)
{
    m_fixedColor = color;
    viewport()->update();
}

int TStringGrid::VisibleScrollRows() const
{
    const int h = viewport()->height() - (m_rowHeight + kGridLine);
    return std::max(1, h / (m_rowHeight + kGridLine));
}

void TStringGrid::UpdateScrollBar()
{
    const int scrollRows = m_rowCount - 1;
    const int visible = VisibleScrollRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, scrollRows - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    m_topRow = 1 + bar->value();
}

void TStringGrid::MakeRowVisible(int row)
{
    const int visible = VisibleScrollRows();
    QScrollBar* bar = verticalScrollBar();
    if (row < m_topRow)
        bar->setValue(row - 1);
    else if (row >= m_topRow + visible)
        bar->setValue(row - visible);
    m_topRow = 1 + bar->value();
}

void TStringGrid::scrollContentsBy(int, int)
{
    m_topRow = 1 + verticalScrollBar()->value();
    viewport()->update();
}

void TStringGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

QRect TStringGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= ColCount() || row < 0 || row >= m_rowCount)
        return {};
    int x = 0;
    for (int c = 0; c < col; ++c)
        x += m_colWidths[static_cast<size_t>(c)] + kGridLine;
    int y = 0;
    if (row > 0) {
        if (row < m_topRow)
            return {};
        y = (row - m_topRow + 1) * (m_rowHeight + kGridLine);
    }
    if (y >= viewport()->height())
        return {};
    return QRect(x, y, m_colWidths[static_cast<size_t>(col)], m_rowHeight);
}

bool TStringGrid::MouseToCell(const QPoint& point, int* col, int* row) const
{
    if (point.x() < 0 || point.y() < 0)
        return false;
    int r = point.y() / (m_rowHeight + kGridLine);
    if (r > 0)
        r = r - 1 + m_topRow;
    int x = 0;
    int c = -1;
    for (int i = 0; i < ColCount(); ++i) {
        const int w = m_colWidths[static_cast<size_t>(i)] + kGridLine;
        if (point.x() >= x && point.x() < x + w) {
            c = i;
            break;
        }
        x += w;
    }
    if (c < 0 || r >= m_rowCount)
        return false;
    if (col)
        *col = c;
    if (row)
        *row = r;
    return true;
}

void TStringGrid::Repaint() { viewport()->repaint(); }

void TStringGrid::DefaultDrawCell(
    int col, int row, const QRect& rect, const DrawState& state, QPainter& painter) const
{
    QColor back = state.fixed ? m_fixedColor
        : state.selected      ? palette().color(QPalette::Highlight)
                              : palette().color(QPalette::Base);
    painter.fillRect(rect, back);
    painter.setPen(state.selected && !state.fixed ? palette().color(QPalette::HighlightedText)
                                                  : palette().color(QPalette::Text));
    painter.drawText(
        rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, AnsiToQString(Cell(col, row)));
}

void TStringGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    const QColor lineColor = palette().color(QPalette::Mid);
    auto drawRow = [&](int row, int y) {
        int x = 0;
        for (int col = 0; col < ColCount(); ++col) {
            const int w = m_colWidths[static_cast<size_t>(col)];
            const QRect rect(x, y, w, m_rowHeight);
            DrawState state;
            state.fixed = row == 0;
            state.selected = row != 0 && row == m_row;
            state.focused = hasFocus();
            painter.save();
            painter.setClipRect(rect);
            painter.setFont(font());
            if (OnDrawCell)
                Guarded(this, [&] { OnDrawCell(col, row, rect, state, painter); });
            else
                DefaultDrawCell(col, row, rect, state, painter);
            painter.restore();
            painter.fillRect(QRect(x + w, y, kGridLine, m_rowHeight + kGridLine), lineColor);
            x += w + kGridLine;
        }
        painter.fillRect(QRect(0, y + m_rowHeight, x, kGridLine), lineColor);
    };
    drawRow(0, 0);
    int y = m_rowHeight + kGridLine;
    for (int row = m_topRow; row < m_rowCount && y < viewport()->height(); ++row) {
        drawRow(row, y);
        y += m_rowHeight + kGridLine;
    }
}

void TStringGrid::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    int col = 0;
    int row = 0;
    if (event->button() == Qt::LeftButton && MouseToCell(event->position().toPoint(), &col, &row)
        && row > 0) {
        const bool changed = row != m_row;
        SelectRow(row, false);
        // A click on a row is reported even when that row was already selected.
        (void)changed;
        if (OnClick)
            Guarded(this, [this] { OnClick(); });
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mouseReleaseEvent(event);
    if (OnMouseUp) {
        const QPoint p = event->position().toPoint();
        Guarded(this, [&] { OnMouseUp(event->button(), event->modifiers(), p.x(), p.y()); });
    }
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && OnDblClick)
        Guarded(this, [this] { OnDblClick(); });
}

void TStringGrid::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    if (OnKeyDown) {
        bool failed = true;
        Guarded(this, [&] {
            OnKeyDown(key, event->modifiers());
            failed = false;
        });
        // The key's work was abandoned with the handler.
        if (failed)
            key = 0;
    }
    if (key == 0) {
        event->accept();
        return;
    }
    const int page = VisibleScrollRows();
    switch (key) {
    case Qt::Key_Up:
        SelectRow(m_row - 1, true);
        break;
    case Qt::Key_Down:
        SelectRow(m_row + 1, true);
        break;
    case Qt::Key_PageUp:
        SelectRow(m_row - page, true);
        break;
    case Qt::Key_PageDown:
        SelectRow(m_row + page, true);
        break;
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier)
            SelectRow(1, true);
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            SelectRow(m_rowCount - 1, true);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TStringGrid::keyReleaseEvent(QKeyEvent* event)
{
    int key = event->key();
    if (OnKeyUp)
        Guarded(this, [&] { OnKeyUp(key, event->modifiers()); });
    QAbstractScrollArea::keyReleaseEvent(event);
}

} // namespace platform
