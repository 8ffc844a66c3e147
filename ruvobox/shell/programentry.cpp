#include "programentry.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QIcon>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include "common/files.h"
#include "platform/instance/instance.h"
#include "platform/ui/qtansi.h"
#include "platform/ui/qtdialogprovider.h"
#include "platform/ui/sessionendanswerer.h"
#include "platform/fs/fs.h"
#include "platform/shell/shell.h"
#include "ruvobox/shell/leftovers.h"
#include "platform/ui/qtdispatcher.h"
#include "ruvobox/dialogs/option.h"
#include "ruvobox/dialogs/version.h"
#include "ruvobox/images/skinpictures.h"
#include "ruvobox/shell/appexception.h"
#include "ruvobox/shell/mainwindow.h"

namespace {

int64_t MonotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Watches the main window for the end of its first paint: the first showing is then
// finished, the window is on the screen. Used for the screenshot and the start-up timing.
class TFirstPaintWatcher : public QObject
{
public:
    TFirstPaintWatcher(TForm1* form, std::function<void()> onFirstPaint)
        : m_form(form)
        , m_onFirstPaint(std::move(onFirstPaint))
    {
        form->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_form && event->type() == QEvent::Paint && !m_done && m_form->HasShown()) {
            m_done = true;
            // Runs once the paint has been delivered.
            QTimer::singleShot(0, this, [this]() { m_onFirstPaint(); });
        }
        return false;
    }

private:
    TForm1* m_form;
    std::function<void()> m_onFirstPaint;
    bool m_done = false;
};

void SaveScreenshot(const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "Ruvobox: no screen to take a screenshot of\n");
        return;
    }
    const QPixmap shot = screen->grabWindow(0);
    if (!shot.save(path))
        std::fprintf(stderr, "Ruvobox: could not save the screenshot to %s\n", qPrintable(path));
    else
        std::printf("Ruvobox: screenshot saved to %s\n", qPrintable(path));
    std::fflush(stdout);
}

} // namespace

namespace {

void BringToFront(TForm1& form)
{
    if (form.isMinimized())
        form.showNormal();
    form.raise();
    form.activateWindow();
}

} // namespace

namespace {

// The end of the session (SIGTERM, SIGHUP) or Ctrl+C (SIGINT) reaches the event loop through a
// pipe, so the window closes as it does for the user: settings saved, the audio-CD handler
// registration taken back.
int g_signalPipe[2] = { -1, -1 };

void OnEndSignal(int)
{
    const char byte = 1;
    const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

// Installed before anything else can be seen from outside (the mailbox); a signal that comes
// before the window exists waits in the pipe.
void CatchEndSignals()
{
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
    // A peer that went away (the display's server killed, a second start that gave up) makes
    // a write fail with EPIPE instead of ending the process before it could save anything.
    // Helper programs start with every signal at its default again.
    ::signal(SIGPIPE, SIG_IGN);
}

std::unique_ptr<QSocketNotifier> CloseOnEndSignals(TForm1& form)
{
    if (g_signalPipe[0] < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &form, [&form]() {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) { }
        // Nobody is there to answer a question now: the closing saves what it would have
        // saved under the proposed names and takes the safe answers.
        static platform::TSessionEndAnswerer answerer;
        platform::InstallDialogProvider(&answerer);
        form.close();
        // Also leaves a modal dialog or message box that is open now.
        QCoreApplication::exit(0);
    });
    return notifier;
}

// Marks the program as ending when the window gets its close event (before the window's own
// handling of it).
class TCloseWatcher : public QObject
{
public:
    explicit TCloseWatcher(QWidget& window)
        : m_window(window)
    {
        window.installEventFilter(this);
    }
    ~TCloseWatcher() override { m_window.removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Close)
            platform::RequestProgramEnd();
        return false;
    }

private:
    QWidget& m_window;
};

// Qt ends the process itself (exit status 1) when the connection to the display breaks (the X
// server or the Wayland compositor went away, often before the session manager's SIGTERM); it
// says so through its message handler first, on the main thread. The jukebox ends there as at a
// session's end: the window's end runs without touching the display, then the process ends.
std::function<void()> g_onDisplayLost;
QtMessageHandler g_previousMessageHandler = nullptr;

bool IsDisplayLostMessage(const QString& message)
{
    return message.startsWith(QLatin1String("The X11 connection broke"))
        || message.startsWith(QLatin1String("The Wayland connection broke"))
        || message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    if (g_onDisplayLost && IsDisplayLostMessage(message)) {
        // Once only: what the end does may report the broken connection again.
        const std::function<void()> end = std::move(g_onDisplayLost);
        g_onDisplayLost = nullptr;
        end();
    }
}

} // namespace

void ConnectHandOff(platform::InstanceMailbox& mailbox, TForm1& form)
{
    mailbox.SetTextHandler(kHandOffControlId,
        [&form](const std::string& text) { form.SetControlText(kHandOffControlId, text); });
    mailbox.SetComeToFrontHandler([&form]() { BringToFront(form); });
}

THandOffInbox::THandOffInbox(platform::InstanceMailbox& mailbox)
    : m_mailbox(mailbox)
{
    m_mailbox.SetTextHandler(
        kHandOffControlId, [this](const std::string& text) { TakeText(text); });
    m_mailbox.SetComeToFrontHandler([this]() { TakeComeToFront(); });
}

THandOffInbox::~THandOffInbox()
{
    m_mailbox.RemoveTextHandler(kHandOffControlId);
    m_mailbox.SetComeToFrontHandler(nullptr);
}

void THandOffInbox::Connect(TForm1& form)
{
    m_form = &form;
    // A text delivered here may start work that dispatches events, and with them new requests;
    // those are kept behind the ones still waiting, so the order holds.
    while (m_form && !m_keptTexts.empty()) {
        const std::string text = std::move(m_keptTexts.front());
        m_keptTexts.erase(m_keptTexts.begin());
        m_form->SetControlText(kHandOffControlId, text);
    }
    if (m_form && m_frontWanted) {
        m_frontWanted = false;
        BringToFront(*m_form);
    }
}

void THandOffInbox::Disconnect() { m_form = nullptr; }

void THandOffInbox::TakeText(const std::string& text)
{
    if (m_form && m_keptTexts.empty())
        m_form->SetControlText(kHandOffControlId, text);
    else
        m_keptTexts.push_back(text);
}

void THandOffInbox::TakeComeToFront()
{
    if (m_form)
        BringToFront(*m_form);
    else
        m_frontWanted = true;
}

int RuvoboxMain(int argc, char** argv)
{
    platform::InstanceLock lock = platform::InstanceLock::Acquire(kInstanceName);
    if (lock.IsAlreadyRunning()) {
        // A second start: no window, no settings, no drive.
        // The running one may not have opened its mailbox yet: it is given a few seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        platform::HandOffResult handOff;
        for (;;) {
            handOff = platform::HandOffCommandLine(kInstanceName, kHandOffControlId, argc, argv);
            if (handOff.instanceFound || argc < 2 || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (handOff.instanceFound || argc < 2)
            return 0;
        // The running jukebox cannot be reached (its mailbox could not be opened): rather
        // than lose the files, this start opens them itself.
        std::fprintf(stderr,
            "Ruvobox: the running jukebox cannot be reached; the files are opened in a window of "
            "their own\n");
    } else {
        // The first start cleans up after a run that ended without its own clean-up (an
        // installed copy: in the user's folders).
        const std::string programFolder = platform::ProgramFolder();
        ruvobox::RemoveOwnLeftovers(programFolder);
        if (!IsWritableFolder(programFolder)) {
            for (const std::string& folder :
                { SettingsFolderFor(programFolder), DataFolderFor(programFolder) }) {
                if (!folder.empty())
                    ruvobox::RemoveOwnLeftovers(folder);
            }
        }
    }

    TApplication app(argc, argv);
    // Qt has taken its own options out of argv by now.
    for (int i = 1; i < argc; ++i)
        StartArguments().emplace_back(argv[i]);
    CatchEndSignals();
    app.setApplicationName(QStringLiteral("Ruvobox"));
    // The installed desktop entry's id: Wayland desktops match the window to it.
    app.setDesktopFileName(QStringLiteral("ruvobox"));
    app.setWindowIcon(QIcon(ruvobox::ProgramIconPath()));
    platform::QtDispatcher dispatcher;
    platform::InstallDispatcher(&dispatcher);
    platform::QtDialogProvider dialogs("Ruvobox");
    platform::InstallDialogProvider(&dialogs);

    {
        // The mailbox opens before the window: creating the window may show a message box,
        // and a second start made while it is up hands its command line over all the same.
        std::unique_ptr<platform::InstanceMailbox> mailbox;
        if (lock.IsHeld()) {
            std::string errorText;
            mailbox = platform::InstanceMailbox::Open(kInstanceName, dispatcher, {}, &errorText);
            if (!mailbox)
                std::fprintf(stderr, "Ruvobox: no hand-off mailbox: %s\n", errorText.c_str());
        }
        std::unique_ptr<THandOffInbox> inbox;
        if (mailbox)
            inbox = std::make_unique<THandOffInbox>(*mailbox);

        TForm1 form;
        TfrmOption option(&form);
        TfrmVersion version(&form);
        form.AttachDialogs(&option, &version);
        if (inbox)
            inbox->Connect(form);

        // Start-up timing for the benchmark and the screenshot of scripts/run.
        const char* benchStart = std::getenv("RUVOBOX_BENCH_T0");
        const char* screenshot = std::getenv("RUVOBOX_SCREENSHOT");
        std::unique_ptr<TFirstPaintWatcher> watcher;
        if (benchStart || screenshot) {
            const std::string benchT0 = benchStart ? benchStart : "";
            const QString shotPath = screenshot ? QString::fromLocal8Bit(screenshot) : QString();
            watcher = std::make_unique<TFirstPaintWatcher>(&form, [benchT0, shotPath, &form]() {
                if (!benchT0.empty()) {
                    const double ms = (MonotonicNs() - std::atoll(benchT0.c_str())) / 1e6;
                    std::printf("first-showing-ms %.2f\n", ms);
                    std::fflush(stdout);
                    QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(0); });
                    return;
                }
                // Give the window manager a moment to map the shaped window.
                QTimer::singleShot(800, qApp, [shotPath]() {
                    SaveScreenshot(shotPath);
                    if (std::getenv("RUVOBOX_EXIT_AFTER_SCREENSHOT"))
                        QCoreApplication::exit(0);
                });
                (void)form;
            });
        }

        const std::unique_ptr<QSocketNotifier> endSignals = CloseOnEndSignals(form);
        // Once the window closes (the user's exit, the session's end) the program is ending:
        // a helper still asking a slow server for the disc's names is not waited for.
        TCloseWatcher closeWatcher(form);
        g_onDisplayLost = [&form, &inbox, &mailbox]() {
            std::fprintf(stderr, "Ruvobox: the display has gone; ending as at the end of the session\n");
            platform::RequestProgramEnd();
            static platform::TSessionEndAnswerer answerer;
            platform::InstallDialogProvider(&answerer);
            form.FormClose();
            form.FormDestroy();
            // The mailbox's socket goes with it; nothing else of the window is needed.
            if (inbox)
                inbox->Disconnect();
            inbox.reset();
            mailbox.reset();
            std::fflush(nullptr);
            // Qt's own teardown needs the display that is gone.
            std::_Exit(0);
        };
        g_previousMessageHandler = qInstallMessageHandler(OnQtMessage);
        form.show();
        app.exec();
        g_onDisplayLost = nullptr;
        if (inbox)
            inbox->Disconnect();
    }
    platform::InstallDialogProvider(nullptr);
    platform::InstallDispatcher(nullptr);
    return 0;
}
