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
        std::string failed;
        auto speaker = openWith(driver, now, failed);
        if (speaker) return speaker;
        tried += (tried.empty() ? "" : "; ") + (driver.empty() ? failed : driver + ": " + failed);
    }
    if (!tried.empty()) why = tried;
    return nullptr;
}

std::unique_ptr<AudioSpeaker> AudioSpeaker::openWith(const std::string& driver, const std::function<Clocks()>& now,
                                                     std::string& why) {
    // The driver goes to SDL as an argument, not through the environment: other threads of
    // the run may be reading theirs. No name leaves the choice to SDL (SDL_AUDIODRIVER).
    if (SDL_AudioInit(driver.empty() ? nullptr : driver.c_str()) != 0) {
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
        SDL_AudioQuit();
        return nullptr;
    }
    speaker->time_ = DeviceTime(have.samples * kClocksPerSample);  // before the first callback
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

// The sound() that follows at the first tick repeats the divisor while it sounds, which
// changes nothing: a timer reloaded with the count it has.
void AudioSpeaker::willSound(Clocks at, std::uint16_t divisor) { sound(at, divisor); }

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
    SDL_AudioQuit();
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

// SDL's audio thread: takes the events handed over, maps them to device time and renders.
// Never allocates and never waits.
void AudioSpeaker::render(std::int16_t* out, std::size_t frames) {
    const Clocks now = now_();
    const std::uint64_t end = wave_.position() + frames;
    if (time_.follow(now, static_cast<double>(end + SquareWave::kHalfTaps - 1) * kClocksPerSample - static_cast<double>(now),
                     static_cast<double>(frames) * kClocksPerSample, static_cast<double>(wave_.position()) * kClocksPerSample))
        resyncs_.fetch_add(1, std::memory_order_relaxed);
    lead_.store(time_.lead() / kClocksPerSecond, std::memory_order_relaxed);
    drift_.store(time_.driftPpm(), std::memory_order_relaxed);

    std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    for (; head != tail && !wave_.full(); ++head) {  // a full renderer takes the rest next time
        const Event& e = queue_[head % kQueueSize];
        const bool sound = e.kind == Kind::Sound;
        const Clocks at = time_.place(e.at, sound, SquareWave::audible(e.divisor), wave_.committed(), wave_.silent());
        if (sound) wave_.sound(at, e.divisor);
        else wave_.off(at);
        if (time_.lastWasLate()) late_.fetch_add(1, std::memory_order_relaxed);
        if (e.kind == Kind::Close)
            drainedAt_ = SquareWave::samplesBefore(std::max(at, wave_.committed())) + SquareWave::kHalfTaps + kTailFrames;
    }
    head_.store(head, std::memory_order_release);

    wave_.render(out, frames);
    frames_.store(wave_.position(), std::memory_order_relaxed);
    if (wave_.position() >= drainedAt_) drained_.store(true, std::memory_order_release);
}

}  // namespace console::platform
