#pragma once

#include <string>
#include <vector>

namespace platform {
class InstanceMailbox;
}
class TForm1;

// The jukebox's program entry: one running instance per user. A second start hands its
// command line to the running instance's mailbox control and ends; a first start creates the
// three forms and runs the event loop. Always returns 0.
int RuvoboxMain(int argc, char** argv);

// The instance name (the lock and the mailbox are named after it) and the mailbox control.
inline constexpr char kInstanceName[] = "Dsapbi203dap";
inline constexpr int kHandOffControlId = 1100;

// Wires the running instance's mailbox to the main window: "set text" of control 1100 sets
// Memo1's text, "come to front" restores, raises and activates the window.
void ConnectHandOff(platform::InstanceMailbox& mailbox, TForm1& form);

// Takes the mailbox's requests from the moment the mailbox is open, before the main window
// exists: creating the window can show a message box, and a second start made meanwhile must
// not lose its command line. Until a window is connected, texts for control 1100 and the wish
// to come to the front are kept; connecting delivers the texts in the order they came, then
// passes every later request straight on. Lives on the main thread; the mailbox must outlive it.
class THandOffInbox
{
public:
    explicit THandOffInbox(platform::InstanceMailbox& mailbox);
    ~THandOffInbox();
    THandOffInbox(const THandOffInbox&) = delete;
    THandOffInbox& operator=(const THandOffInbox&) = delete;

    void Connect(TForm1& form);
    // Later requests are kept again (the window is about to go).
    void Disconnect();

    size_t KeptTextCount() const { return m_keptTexts.size(); }

private:
    void TakeText(const std::string& text);
    void TakeComeToFront();

    platform::InstanceMailbox& m_mailbox;
    TForm1* m_form = nullptr;
    std::vector<std::string> m_keptTexts;
    bool m_frontWanted = false;
};
