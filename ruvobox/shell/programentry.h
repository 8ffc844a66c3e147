#pragma once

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
