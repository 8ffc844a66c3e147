#include "idlehook.h"
#include "platform/ui/handlerguard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

namespace {
const QEvent::Type kIdleEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

TIdleHook::TIdleHook(std::function<void()> onIdle)
    : m_onIdle(std::move(onIdle))
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        m_connection = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            [this]() { AboutToBlock(); });
}

TIdleHook::~TIdleHook()
{
    disconnect(m_connection);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void TIdleHook::Attach()
{
    m_attached = true;
    m_dirty = true;
}

void TIdleHook::Detach() { m_attached = false; }

bool TIdleHook::eventFilter(QObject* watched, QEvent* event)
{
    // Any event but our own idle call counts as activity; the next drain then runs the hook.
    if (!(watched == this && event->type() == kIdleEvent))
        m_dirty = true;
    return false;
}

void TIdleHook::AboutToBlock()
{
    if (!m_attached || !m_dirty || m_posted)
        return;
    m_dirty = false;
    m_posted = true;
    QCoreApplication::postEvent(this, new QEvent(kIdleEvent), Qt::LowEventPriority);
}

void TIdleHook::customEvent(QEvent* event)
{
    if (event->type() != kIdleEvent)
        return;
    m_posted = false;
    if (m_attached && m_onIdle)
        platform::Guarded(this, m_onIdle);
}
