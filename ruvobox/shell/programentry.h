#pragma once

// The jukebox's program entry: one running instance per user. A second start hands its
// command line to the running instance's mailbox control and ends; a first start creates the
// three forms and runs the event loop. Always returns 0.
int RuvoboxMain(int argc, char** argv);

// The instance name (the lock and the mailbox are named after it) and the mailbox control.
inline constexpr char kInstanceName[] = "Dsapbi203dap";
inline constexpr int kHandOffControlId = 1100;
