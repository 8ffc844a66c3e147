#pragma once

// The application's idle hook: runs a handler once each time the main thread's event queue
// has drained after some other event, never in a loop of its own. Parts detach it while they
// rewrite what the handler reads and attach it again afterwards.

#include <functional>
#include <memory>

#include <QObject>

class TIdleHook : public QObject
{
public:
    explicit TIdleHook(std::function<void()> onIdle);
    ~TIdleHook() override;

    void Attach();
    void Detach();
    bool IsAttached() const { return m_attached; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    void AboutToBlock();
    std::function<void()> m_onIdle;
    bool m_attached = false;
    bool m_dirty = true; // an event ran since the last idle call
    bool m_posted = false;
    QMetaObject::Connection m_connection;
};
