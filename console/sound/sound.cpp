#include "console/sound/sound.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "console/report/runtime_error.h"
#include "console/report/trace.h"

namespace console {

namespace {
constexpr std::uint16_t kSilence = 18;
}

std::uint16_t divisorFor(int frequency) {
    if (frequency == 0) return kSilence;
    if (frequency < 37 || frequency > 32767) throw RuntimeError(ErrorCode::IllegalFunctionCall);
    return static_cast<std::uint16_t>(1193180 / frequency);
}

std::uint16_t ticksFor(std::uint32_t units) {
    const std::uint32_t ticks = units + units / 2;
    return static_cast<std::uint16_t>(ticks > 65535 ? 65535 : ticks);
}

Sound::Sound(platform::Clock& clock, platform::Speaker& speaker, SoundHost& host, const Costs& costs, Trace& trace)
    : clock_(clock), speaker_(speaker), host_(host), costs_(costs), trace_(trace) {
    clock_.setTickHandler([this](Clocks at) { soundTick(at); });
}

bool Sound::queueRequest(std::uint8_t kind, int frequency, std::uint32_t units) {
    host_.spend(costs_.queueEntry);
    SoundEntry entry;
    std::size_t used = 0;  // read under the lock: the sound tick takes entries meanwhile
    {
        std::lock_guard hold(clock_.tickLock());
        if (queue_.full()) {
            fullAt_ = changes_;
            return false;
        }
        entry = {kind, ticksFor(units), kind == 0 ? kSilence : divisorFor(frequency)};
        queue_.put(entry);
        used = queue_.usedBytes();
    }
    if (trace_.on())
        trace_.event(clock_.now(), "queue",
                 "\"kind\":" + std::to_string(entry.kind) + ",\"ticks\":" + std::to_string(entry.duration) +
                     ",\"divisor\":" + std::to_string(entry.divisor) + ",\"bytes\":" + std::to_string(used));
    return true;
}

void Sound::startSound() {
    std::lock_guard hold(clock_.tickLock());
    if (active_) return;
    active_ = true;
    const Clocks firstTick = clock_.startTicks();
    tellQuiet(firstTick - kClocksPerSoundTick);
    // The first tick takes the oldest entry; a speaker with a delay can begin on it now.
    if (const auto first = queue_.front()) speaker_.willSound(firstTick, first->divisor);
    trace_.event(clock_.now(), "soundOn");
}

void Sound::stopLocked(Clocks at) {
    queue_.clear();
    if (!active_) return;
    active_ = false;
    clock_.stopTicks();
    speaker_.off(at);
    trace_.event(at, "soundOff");
}

void Sound::stopSound() {
    std::lock_guard hold(clock_.tickLock());
    stopLocked(clock_.now());
}

// Runs every sound tick, with the tick lock held, while the sound is active.
void Sound::soundTick(Clocks at) {
    if (!active_) return;
    if (at >= quietUntil_) ++changes_;
    std::uint16_t left = queue_.remaining.load(std::memory_order_relaxed);
    if (left > 0) {
        queue_.remaining.store(--left, std::memory_order_relaxed);
        if (left > 0) {
            tellQuiet(at);
            return;
        }
    }
    auto entry = queue_.take();
    if (!entry) {
        stopLocked(at);
        return;
    }
    queue_.remaining.store(entry->duration, std::memory_order_relaxed);
    speaker_.sound(at, entry->divisor);
    if (trace_.on())
        trace_.event(at, "entry",
                 "\"kind\":" + std::to_string(entry->kind) + ",\"ticks\":" + std::to_string(entry->duration) +
                     ",\"divisor\":" + std::to_string(entry->divisor));
    tellQuiet(at);
}

// With the tick lock held, at a tick or the start: the ticks until the next one that can
// change anything only count down. That one ends the count, `remaining` ticks on, taking
// the next entry or stopping the sound; or, a tick before it, leaves one tick to count,
// where the queue stops being busy (busy() needs 2 or more) unless two counted entries
// wait, which only a take lessens. Appending entries moves neither.
void Sound::tellQuiet(Clocks at) {
    if (longRounds_) {
        quietUntil_ = 0;
        return;
    }
    const Clocks left = queue_.remaining.load(std::memory_order_relaxed);
    const Clocks ticks = left >= 2 && queue_.waiting.load(std::memory_order_relaxed) < 2 ? left - 1 : std::max<Clocks>(left, 1);
    quietUntil_ = at + ticks * kClocksPerSoundTick;
    clock_.ticksQuietUntil(quietUntil_);
}

// Idles in a wait whose every round (from the idle's end to the next idle) costs `round`
// and whose condition was tested when `tested` ticks that matter had run (none: just now).
// The idle passes over the ticks that only count down (why that changes nothing:
// TickSchedule::idleEnd) only while a round is shorter than a tick and no tick that
// matters ran since the test (a break check in between may have run one, or a whole
// pause); otherwise it ends at the next tick.
void Sound::idle(Clocks round, std::optional<std::uint64_t> tested) {
    {
        std::lock_guard hold(clock_.tickLock());
        longRounds_ = round >= kClocksPerSoundTick;
        if (longRounds_ || (tested && *tested != changes_)) {
            quietUntil_ = 0;
            clock_.ticksQuietUntil(0);
        }
    }
    host_.idle();
}

void Sound::foregroundWait() {
    if (!music_.foreground) return;
    while (queue_.busy()) {
        host_.checkBreak();
        if (queue_.busy()) idle(costs_.checkBreak);
    }
}

void Sound::playTone(std::int16_t frequency, float duration) {
    host_.spend(costs_.soundCall);
    if (std::isnan(duration) || duration < 0) throw RuntimeError(ErrorCode::IllegalFunctionCall);
    if (duration == 0) {
        stopSound();
        return;
    }
    if (std::nearbyint(duration) > 65535.0f) throw RuntimeError(ErrorCode::IllegalFunctionCall);
    const float scaled = std::nearbyint(22.0f * duration);
    const auto units = static_cast<std::uint32_t>(scaled > 65535.0f ? 65535.0f : scaled);
    if (units == 0) return;
    foregroundWait();
    // A full queue is tried again without a break check, as soon as the timer makes room.
    while (!queueRequest(1, frequency, units)) idle(costs_.queueEntry, fullAt_);
    startSound();
}

void Sound::playMusic(std::string_view text) {
    host_.spend(costs_.soundCall);
    std::size_t pos = 0;
    bool queuedCounted = false;
    bool firstFull = true;
    bool started = false;
    MusicCommand command;
    for (;;) {
        const std::size_t start = pos;
        if (!readMusicCommand(text, pos, music_, command)) break;
        host_.spend(costs_.musicChar * (pos - start));
        bool full = false;
        if (command.kind == MusicCommand::Kind::Note) {
            const NoteParts parts = splitNote(command.units, music_.articulation);
            if (!music_.noteSoundQueued) {
                if (queueRequest(1, command.frequency, parts.sound)) {
                    queuedCounted = true;
                    music_.noteSoundQueued = true;
                } else {
                    full = true;
                }
            }
            if (!full) {
                if (parts.gap == 0 || queueRequest(0, 0, parts.gap))
                    music_.noteSoundQueued = false;
                else
                    full = true;
            }
        } else if (command.kind == MusicCommand::Kind::Pause) {
            if (queueRequest(1, 0, command.units))
                queuedCounted = true;
            else
                full = true;
        }
        if (!full) continue;
        // Read this command again once the timer has taken an entry: a round reads it,
        // tries one entry and checks for a break.
        const Clocks round = costs_.musicChar * (pos - start) + costs_.queueEntry + costs_.checkBreak;
        pos = start;
        host_.checkBreak();
        if (firstFull) {
            firstFull = false;
            if (queuedCounted) {
                startSound();
                started = true;
            }
        }
        if (queue_.busy()) {
            idle(round, fullAt_);
        } else {
            startSound();
            started = true;
        }
    }
    host_.checkBreak();
    if (!started && queuedCounted) startSound();
    foregroundWait();
}

}  // namespace console
