#include "windowmover.h"

#include <QWidget>
#include <QWindow>

namespace platform {

bool StartSystemMove(QWidget* window)
{
    QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

TWindowMover::TWindowMover(QWidget* window, SystemMove systemMove)
    : m_window(window)
    , m_systemMove(systemMove ? std::move(systemMove) : SystemMove(StartSystemMove))
{
}

void TWindowMover::SetSystemMove(SystemMove systemMove)
{
    m_systemMove = systemMove ? std::move(systemMove) : SystemMove(StartSystemMove);
}

void TWindowMover::Press(const QPoint& globalPos)
{
    m_pressed = true;
    m_movingItself = false;
    m_offset = globalPos - m_window->pos();
}

void TWindowMover::Move(const QPoint& globalPos)
{
    if (!m_movingItself) {
        if (m_systemMove(m_window))
            return;
        // A move whose press went elsewhere (a child that passed it on unseen) keeps the
        // pointer where it is on the window from here on.
        if (!m_pressed)
            m_offset = globalPos - m_window->pos();
        m_movingItself = true;
    }
    m_window->move(globalPos - m_offset);
}

void TWindowMover::Release()
{
    m_pressed = false;
    m_movingItself = false;
}

} // namespace platform
