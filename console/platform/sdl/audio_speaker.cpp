#include "console/platform/sdl/audio_speaker.h"

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace console::platform {

namespace {

constexpr double kClocksPerSample = static_cast<double>(kClocksPerSecond) / SquareWave::kSampleRate;
// The mapping follows its target with this gain a callback, and moves by at most this
// fraction of the elapsed time: event spacing changes by 3 % at most, inaudibly, while the
// device clock may drift from the program's by that much (SDL's disk driver runs about 1.7 %
// slow) and latency still stays bounded.
constexpr double kGain = 0.2;
constexpr double kMaxSlew = 0.03;
// Beyond the device's render horizon an event needs only the time the sound timer's thread
// may take to hand it over, and room for a callback that comes earlier than the recent ones
// (a busy machine): a quarter of a buffer.
constexpr double kMarginBuffers = 0.25;
// A mapping more than this many buffers behind its target is re-anchored at once rather than
// slewed: the device's clock lagged or stood still (a stalled sound server), and a note is
// better moved or cut than played seconds behind.
constexpr double kMaxLagBuffers = 2;
// A callback this much later than the samples it asks for, or a horizon that fell back by
// more than two buffers since the last one, means the device's clock jumped: what the mapping
// saw before no longer tells where the device stands.
constexpr double kStallBuffers = 4;
// After the close time's samples, this many more are rendered before the device is cut, so
// that the device's own buffers play out the end of the sound.
constexpr std::uint64_t kTailFrames = 4 * AudioSpeaker::kBufferFrames;

// Whether the system has a sound card that plays: a playback device in /dev/snd.
bool hasSoundCard() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') return true;
    }
    return false;
}

// The drivers to try, in order. The sound servers come first: each finds out at once
// whether its server runs. The card itself comes last and only where there is one: without
// one, the ALSA library takes two seconds to find that out. SDL_AUDIODRIVER, when set,
// leaves the choice to SDL (an empty name).
std::vector<std::string> driverOrder(std::string& why) {
    if (const char* chosen = std::getenv("SDL_AUDIODRIVER"); chosen && *chosen) return {""};
    std::vector<std::string> wanted = {"pipewire", "pulseaudio"};
    if (hasSoundCard()) wanted.push_back("alsa");
    std::vector<std::string> order;
    for (const std::string& name : wanted)
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
            if (name == SDL_GetAudioDriver(i)) order.push_back(name);
    why = "no sound server runs and there is no sound card";
    return order;
}

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The ALSA library writes its errors to standard error; SDL reports them its own way. The
// handler is global to the library, which SDL loads by the same name.
void silenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!alsa) alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(ignoreAlsaError);
}

}  // namespace

std::unique_ptr<AudioSpeaker> AudioSpeaker::open(std::function<Clocks()> now, std::string& why) {
    std::string tried;
    for (const std::string& driver : driverOrder(why)) {
        if (driver.empty() || driver == "alsa") silenceAlsa();
        // SDL's audio start-up reads its driver from the environment only. The speaker is
        // opened while the run is put together, before any thread of ours starts.
        if (!driver.empty()) setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
        std::string failed;
        auto speaker = openWith(now, failed);
        if (!driver.empty()) unsetenv("SDL_AUDIODRIVER");
        if (speaker) return speaker;
        tried += (tried.empty() ? "" : "; ") + (driver.empty() ? failed : driver + ": " + failed);
    }
    if (!tried.empty()) why = tried;
    return nullptr;
}

std::unique_ptr<AudioSpeaker> AudioSpeaker::openWith(const std::function<Clocks()>& now, std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<AudioSpeaker> speaker(new AudioSpeaker(now));
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(SquareWave::kSampleRate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kBufferFrames;
    want.callback = fill;
    want.userdata = speaker.get();
    SDL_AudioSpec have{};
    // No format changes allowed: SDL converts to whatever the device takes.
    speaker->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (speaker->device_ == 0) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    speaker->bufferClocks_ = have.samples * kClocksPerSample;
    SDL_PauseAudioDevice(speaker->device_, 0);
    return speaker;
}

AudioSpeaker::AudioSpeaker(std::function<Clocks()> now) : now_(std::move(now)) {}

AudioSpeaker::~AudioSpeaker() {
    if (!closed_) close(now_());
}

bool AudioSpeaker::push(const Event& e) {
    std::lock_guard hold(pushLock_);
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kQueueSize) return false;
    queue_[tail % kQueueSize] = e;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

void AudioSpeaker::sound(Clocks at, std::uint16_t divisor) {
    if (!closed_ && !push({at, divisor, Kind::Sound})) lost_.fetch_add(1, std::memory_order_relaxed);
}

void AudioSpeaker::off(Clocks at) {
    if (!closed_ && !push({at, 0, Kind::Off})) lost_.fetch_add(1, std::memory_order_relaxed);
}

void AudioSpeaker::close(Clocks at) {
    if (closed_.exchange(true)) return;
    // Bounded: the audio thread drains the queue every buffer, and the close comes due about
    // one lead (tens of milliseconds) later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!push({at, 0, Kind::Close}) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!drained_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!drained_.load(std::memory_order_acquire)) {
        // The device has stopped taking samples (its thread is stuck in a write that never
        // returns): closing it would wait for that thread for ever. Paused, it no longer
        // calls back into this speaker; the end of the process frees it.
        SDL_PauseAudioDevice(device_, 1);
        return;
    }
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioSpeaker::Stats AudioSpeaker::stats() const {
    Stats s;
    s.frames = frames_.load(std::memory_order_relaxed);
    s.lateEvents = late_.load(std::memory_order_relaxed);
    s.lostEvents = lost_.load(std::memory_order_relaxed);
    s.resyncs = resyncs_.load(std::memory_order_relaxed);
    s.leadSeconds = lead_.load(std::memory_order_relaxed);
    s.driftPpm = drift_.load(std::memory_order_relaxed);
    return s;
}

void AudioSpeaker::fill(void* self, std::uint8_t* stream, int bytes) {
    static_cast<AudioSpeaker*>(self)->render(reinterpret_cast<std::int16_t*>(stream),
                                             static_cast<std::size_t>(bytes) / sizeof(std::int16_t));
}

// The mapping from program time to device time. `ahead` is how far the device's render
// horizon (after this callback) runs ahead of the program's clock now. An event stamped after
// now is taken by the next callback, which renders from that horizon on, so the offset must
// exceed the recent maximum of `ahead` (the callbacks' jitter) by the hand-over margin, and no
// more: that keeps every note at the device's own latency. Small differences are slewed, so
// that event spacing stays even; a horizon that passed the offset (the device got ahead) or
// an offset far beyond its target (the device lagged, or stood still and came back) is
// re-anchored at once.
void AudioSpeaker::follow(Clocks now, double ahead, double frameClocks) {
    const double sinceLast = static_cast<double>(now - lastCallback_);
    const bool jumped = synced_ && (sinceLast > frameClocks + kStallBuffers * bufferClocks_ ||
                                    ahead < lastAhead_ - kMaxLagBuffers * bufferClocks_);
    if (jumped) aheadCount_ = 0;  // the window's values are from before the jump
    ahead_[aheadCount_++ % kWindow] = ahead;
    double top = ahead;
    for (std::size_t i = 0; i < std::min(aheadCount_, kWindow); ++i) top = std::max(top, ahead_[i]);
    const double target = top + kMarginBuffers * bufferClocks_;
    if (!synced_) {
        offset_ = target;
        synced_ = true;
        firstCallback_ = now;
        firstFrames_ = wave_.position();
    } else if (offset_ < top || offset_ > target + kMaxLagBuffers * bufferClocks_) {
        offset_ = target;
        resyncs_.fetch_add(1, std::memory_order_relaxed);
    } else {
        const double limit = kMaxSlew * sinceLast;
        offset_ += std::clamp((target - offset_) * kGain, -limit, limit);
    }
    lastCallback_ = now;
    lastAhead_ = ahead;
    lead_.store((offset_ - ahead) / kClocksPerSecond, std::memory_order_relaxed);
    if (jumped) {  // the drift is measured from here on
        firstCallback_ = now;
        firstFrames_ = wave_.position();
    }
    if (now > firstCallback_) {
        const double elapsed = static_cast<double>(now - firstCallback_);
        const double played = static_cast<double>(wave_.position() - firstFrames_) * kClocksPerSample;
        drift_.store((played - elapsed) / elapsed * 1e6, std::memory_order_relaxed);
    }
}

// SDL's audio thread: takes the events handed over, maps them to device time and renders.
// Never allocates and never waits.
void AudioSpeaker::render(std::int16_t* out, std::size_t frames) {
    const Clocks now = now_();
    const std::uint64_t end = wave_.position() + frames;
    follow(now, static_cast<double>(end + SquareWave::kHalfTaps - 1) * kClocksPerSample - static_cast<double>(now),
           static_cast<double>(frames) * kClocksPerSample);

    std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    for (; head != tail; ++head) {
        const Event& e = queue_[head % kQueueSize];
        const double mapped = std::max(0.0, static_cast<double>(e.at) + offset_);
        const auto at = static_cast<Clocks>(std::llround(mapped));
        const bool late = at < wave_.committed();
        const bool taken = e.kind == Kind::Sound ? wave_.sound(at, e.divisor) : wave_.off(at);
        if (!taken) break;  // the renderer is full; the rest waits for the next buffer
        if (late) late_.fetch_add(1, std::memory_order_relaxed);
        if (e.kind == Kind::Close)
            drainedAt_ = SquareWave::samplesBefore(std::max(at, wave_.committed())) + SquareWave::kHalfTaps + kTailFrames;
    }
    head_.store(head, std::memory_order_release);

    wave_.render(out, frames);
    frames_.store(wave_.position(), std::memory_order_relaxed);
    if (wave_.position() >= drainedAt_) drained_.store(true, std::memory_order_release);
}

}  // namespace console::platform
