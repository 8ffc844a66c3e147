#include "common/wait.h"

#include <cstdint>

#include "platform/dispatcher/dispatcher.h"

void WaitWithMessages(int milliseconds)
{
    platform::Dispatcher& dispatcher = platform::CurrentDispatcher();
    uint32_t limit = milliseconds < 0 ? 0 : static_cast<uint32_t>(milliseconds);
    uint32_t start = dispatcher.TickCount();
    for (;;) {
        // Unsigned difference: the tick counter's wrap-round does not disturb the wait.
        uint32_t passed = dispatcher.TickCount() - start;
        if (passed > limit)
            return;
        uint32_t remaining = limit - passed + 1;
        dispatcher.ProcessEvents(remaining > INT32_MAX ? INT32_MAX : static_cast<int>(remaining));
    }
}
