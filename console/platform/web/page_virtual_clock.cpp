#include "console/platform/web/page_virtual_clock.h"

#include <emscripten.h>

#include "console/platform/web/page.h"

// A yield that lets the browser do what waits (a frame, a key, a click) and comes back at
// once: a timer, as emscripten_sleep uses, would wait its 4 ms every time.
EM_ASYNC_JS(void, consolePageRest, (), {
    await new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(0);
    });
});

namespace console::platform {

PageVirtualClock::PageVirtualClock() : lastYield_(page::now()) {}

void PageVirtualClock::yieldNowAndThen() {
    if (--stepsToLook_ > 0) return;
    stepsToLook_ = kStepsBetweenLooks;
    if (page::now() - lastYield_ < kLongestRunMs) return;
    consolePageRest();
    lastYield_ = page::now();
}

void PageVirtualClock::spend(Clocks cost) {
    VirtualClock::spend(cost);
    yieldNowAndThen();
}

void PageVirtualClock::idleUntil(Clocks deadline) {
    VirtualClock::idleUntil(deadline);
    yieldNowAndThen();
}

}  // namespace console::platform
