#include "platform/ui/dialogprovider.h"

#include <atomic>
#include <cstdio>

#include "platform/text/text.h"

namespace platform {
namespace {

    // Without a GUI: the first button answers, and the box is written to standard error so
    // that it is not lost.
    class ConsoleDialogProvider : public DialogProvider
    {
    public:
        int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
        {
            std::fprintf(stderr, "[%s] %s\n", AnsiToUtf8(caption).c_str(), AnsiToUtf8(text).c_str());
            return FirstButtonResult(flags);
        }
    };

    std::atomic<DialogProvider*> g_installed { nullptr };

} // namespace

int FirstButtonResult(unsigned flags)
{
    switch (flags & kMbButtonMask) {
    case kMbAbortRetryIgnore:
        return kIdAbort;
    case kMbYesNoCancel:
    case kMbYesNo:
        return kIdYes;
    case kMbRetryCancel:
        return kIdRetry;
    default:
        return kIdOk;
    }
}

int DefaultCloseResult(unsigned flags)
{
    switch (flags & kMbButtonMask) {
    case kMbOk:
        return kIdOk;
    case kMbYesNo:
        return kIdNo;
    case kMbAbortRetryIgnore:
        return kIdAbort;
    default:
        return kIdCancel;
    }
}

DialogProvider& CurrentDialogProvider()
{
    static ConsoleDialogProvider console;
    DialogProvider* installed = g_installed.load();
    return installed != nullptr ? *installed : console;
}

void InstallDialogProvider(DialogProvider* provider)
{
    g_installed.store(provider);
}

ScopedDialogProvider::ScopedDialogProvider(DialogProvider& provider)
    : m_previous(g_installed.exchange(&provider))
{
}

ScopedDialogProvider::~ScopedDialogProvider()
{
    g_installed.store(m_previous);
}

} // namespace platform
