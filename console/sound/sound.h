// The sound services: playTone, playMusic and stopSound over the sound queue, and the
// sound-tick routine that the platform's clock runs beside the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/platform/platform.h"
#include "console/sound/music.h"
#include "console/sound/sound_queue.h"
#include "console/time/costs.h"

namespace console {

class Trace;

// What the sound services need from the rest of the console while they wait.
class SoundHost {
public:
    virtual ~SoundHost() = default;
    virtual void checkBreak() = 0;
    virtual void spend(Clocks cost) = 0;
    // Nothing to do before the next sound tick or key.
    virtual void idle() = 0;
};

class Sound {
public:
    Sound(platform::Clock& clock, platform::Speaker& speaker, SoundHost& host, const Costs& costs, Trace& trace);
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    void playTone(std::int16_t frequency, float duration);
    void playMusic(std::string_view music);
    void stopSound();

    const SoundQueue& queue() const { return queue_; }
    bool active() const { return active_; }

private:
    // Appends (kind, frequency, units); false when the queue is full.
    bool queueRequest(std::uint8_t kind, int frequency, std::uint32_t units);
    void startSound();
    void stopLocked(Clocks at);
    void foregroundWait();
    void idle(Clocks round, std::optional<std::uint64_t> tested = std::nullopt);
    void soundTick(Clocks at);
    void tellQuiet(Clocks at);

    platform::Clock& clock_;
    platform::Speaker& speaker_;
    SoundHost& host_;
    const Costs& costs_;
    Trace& trace_;
    SoundQueue queue_;
    MusicState music_;
    bool active_ = false;  // the sound timer runs; changed only with the tick lock held
    // Guarded by the tick lock: the wait's rounds take a tick or more (every tick matters);
    // the tick the clock was last told matters; the ticks run that mattered; their count
    // when the queue was last found full.
    bool longRounds_ = false;
    Clocks quietUntil_ = 0;
    std::uint64_t changes_ = 0;
    std::uint64_t fullAt_ = 0;
};

// The speaker's divisor for a frequency: 18 (silence) for 0, 1193180 / f for 37..32767;
// any other frequency is an illegal function call.
std::uint16_t divisorFor(int frequency);

// Sound ticks of an entry of `units` duration units: units + units/2, at most 65535.
std::uint16_t ticksFor(std::uint32_t units);

}  // namespace console
