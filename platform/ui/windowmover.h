#pragma once

// Moving a window by dragging a part of it with the left mouse button, for a window without a
// title bar. The window system is asked to move the window first, as if its title bar had
// been grabbed; where it refuses (no window manager, some minimal ones), the window follows
// the pointer itself, keeping the offset the pointer had from the window's corner at the press.

#include <functional>

#include <QPoint>

class QWidget;

namespace platform {

class TWindowMover
{
public:
    // Hands the drag to the window system; false when it cannot move the window.
    using SystemMove = std::function<bool(QWidget* window)>;

    // window: the top-level widget that moves (not owned). Without systemMove, the window's
    // own platform window is asked (QWindow::startSystemMove).
    explicit TWindowMover(QWidget* window, SystemMove systemMove = {});

    void SetSystemMove(SystemMove systemMove);

    // The left button went down at globalPos (screen pixels) on a part that drags the window.
    void Press(const QPoint& globalPos);
    // The pointer moved to globalPos with the left button held.
    void Move(const QPoint& globalPos);
    // The left button came up: the drag ends.
    void Release();

    // The window is following the pointer by itself (the window system refused the move).
    bool IsMovingItself() const { return m_movingItself; }

private:
    QWidget* m_window;
    SystemMove m_systemMove;
    bool m_pressed = false;
    bool m_movingItself = false;
    QPoint m_offset; // pointer minus the window's top-left corner at the press
};

// The default system move: QWindow::startSystemMove of the widget's window.
bool StartSystemMove(QWidget* window);

} // namespace platform
