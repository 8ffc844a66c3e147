#include "platform/ui/handlerguard.h"

#include <cstdio>
#include <exception>

namespace platform {
namespace {

    HandlerErrorReporter& Reporter()
    {
        static HandlerErrorReporter reporter;
        return reporter;
    }

    void WriteToStandardError()
    {
        try {
            throw;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Ruvobox: a handler failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "Ruvobox: a handler failed\n");
        }
    }

} // namespace

void InstallHandlerErrorReporter(HandlerErrorReporter reporter) { Reporter() = std::move(reporter); }

void ReportHandlerError(const QObject* sender) noexcept
{
    try {
        if (Reporter())
            Reporter()(sender);
        else
            WriteToStandardError();
    } catch (...) {
        // The report itself failed (no memory for the box): standard error is what is left.
        std::fprintf(stderr, "Ruvobox: a handler failed and its error could not be shown\n");
    }
}

} // namespace platform
