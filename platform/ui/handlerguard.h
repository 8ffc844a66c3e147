#pragma once

// The program's handlers run inside Qt's event delivery (a click, a key, a timer, a queued call).
// An error one of them raises is caught where Qt hands over to it and reported through the
// reporter installed here (the application's error box); it never unwinds through Qt's own
// frames, which are not written to be unwound. The handler's remaining work is abandoned, as
// the user expects of a failed operation; the program goes on.

#include <functional>
#include <utility>

class QObject;

namespace platform {

// Called inside a catch block with the object whose handler failed (may be null).
using HandlerErrorReporter = std::function<void(const QObject* sender)>;
// Installs the reporter; an empty one puts back the default (a line on standard error).
void InstallHandlerErrorReporter(HandlerErrorReporter reporter);
// Reports the error being handled; call inside a catch block. Never throws.
void ReportHandlerError(const QObject* sender) noexcept;

// Runs a handler; an error it raises is reported and goes no further.
template <typename Handler> void Guarded(const QObject* sender, Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ReportHandlerError(sender);
    }
}

} // namespace platform
