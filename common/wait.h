#pragma once

// Waits while the main thread's events keep being dispatched (timers, posted calls), sleeping
// in the event loop rather than spinning. Handlers may run inside the wait.
void WaitWithMessages(int milliseconds);
