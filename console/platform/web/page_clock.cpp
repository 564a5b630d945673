#include "console/platform/web/page_clock.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "console/platform/web/page.h"

namespace console::platform {

PageClock::PageClock() : origin_(page::now()), lastYield_(origin_) { page::clockStarted(origin_); }

Clocks PageClock::realTime() const {
    const double ms = std::max(0.0, page::now() - origin_);
    return static_cast<Clocks>(ms * static_cast<double>(kClocksPerSecond) / 1000.0);
}

void PageClock::replayCatchUps(std::vector<CatchUp> catchUps) {
    replaying_ = true;
    catchUps_ = std::move(catchUps);
}

void PageClock::catchUpIfLate() {
    if (replaying_) {
        // As the virtual clock replays them; one an edited log leaves behind is passed over.
        while (nextCatchUp_ < catchUps_.size() && catchUps_[nextCatchUp_].from <= now())
            time_.catchUp(catchUps_[nextCatchUp_++].to);
        return;
    }
    const Clocks real = realTime();
    if (real > now() + kLate) time_.catchUp(real);
}

void PageClock::yieldUntil(Clocks at) {
    for (auto& hook : hooks_) hook(now());
    const Clocks real = realTime();
    const double ms = at > real ? clocksToSeconds(at - real) * 1000.0 : 0.0;
    // A key that comes ends the sleep: the program takes it at its next step, as at once.
    page::sleep(std::ceil(ms));
    lastYield_ = page::now();
}

void PageClock::spend(Clocks cost) {
    catchUpIfLate();
    time_.advanceTo(now() + cost);
    // Ahead of real time the lead is slept off; a page that cannot keep up (or a replay
    // behind real time) still yields now and then, or it would never paint.
    if (now() > realTime() + kMaxLead || page::now() - lastYield_ > kLongestRunMs) yieldUntil(now());
}

void PageClock::idleUntil(Clocks deadline) {
    catchUpIfLate();
    // The page's keys are looked at again at least every kIdlePoll. Behind real time the
    // idle ends at once, so that the page draws level again rather than falling further
    // behind by every late wake.
    const Clocks target =
        std::min(time_.schedule().idleEnd(now(), deadline, kIdlePoll, now() + kIdlePoll), now() + kIdlePoll);
    if (target > realTime() || page::now() - lastYield_ > kLongestRunMs) yieldUntil(target);
    time_.advanceTo(target);
}

std::uint64_t PageClock::skipRounds(Clocks round, Clocks before) {
    const Clocks from = now();
    if (round == 0 || time_.halted() || before <= from + round) return 0;
    // The most rounds there are before `before`: the last round's end stays short of it.
    const std::uint64_t most = (before - from - 1) / round;
    if (time_.schedule().ticking()) {
        // While a sound plays there is no sleeping: the rounds up to the program's lead are
        // skipped at once, their ticks run at their own times, and the next step yields as
        // a step does.
        const Clocks lead = realTime() + kMaxLead;
        const std::uint64_t rounds = lead <= from ? 0 : std::min<std::uint64_t>(most, (lead - from) / round);
        time_.advanceTo(from + rounds * round);
        return rounds;
    }
    const Clocks latest = from + most * round;
    // No sound can start before a tick after the landing, which is at or after `from`: the
    // speaker hands over all it has up to there, the end of the last sound included, rather
    // than leave it unplayed until the next key.
    for (auto& hook : hooks_) hook(from + kClocksPerSoundTick);
    const Clocks real = realTime();
    // In the page's real time, the sleep ends where emulated time would have run ahead of it
    // by its usual lead at the last round's end.
    const double ms = before == kNoDeadline ? -1.0
                      : latest > real + kMaxLead ? clocksToSeconds(latest - kMaxLead - real) * 1000.0
                                                 : 0.0;
    if (ms != 0.0) page::sleep(ms);
    lastYield_ = page::now();
    const Clocks woke = realTime();
    const std::uint64_t rounds = woke <= from ? 0 : std::min<std::uint64_t>(most, (woke - from + round - 1) / round);
    time_.advanceTo(from + rounds * round);
    return rounds;
}

}  // namespace console::platform
