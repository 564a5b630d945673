// The peer that audio_bench sets the speaker against: a plain SDL audio program. It opens
// the default device at 48000 Hz, mono, 16-bit, asking for 480-frame buffers as the speaker
// does, and at each of the key times given (ms after its start) lets its callback begin an
// 89 ms square wave of 523 Hz at the start of the next buffer it fills.
//
//   audio_peer MS...
//
// It prints its start on the steady clock ("start NS") and ends 500 ms after its last key.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::atomic<int> keys{0};  // keys pressed, written by the main thread
int heard = 0;             // keys the callback has begun, its own
int toneLeft = 0;          // samples of the tone still to play
int phase = 0;

void fill(void*, Uint8* stream, int bytes) {
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    const int n = bytes / 2;
    if (heard < keys.load(std::memory_order_acquire)) {
        heard = keys.load(std::memory_order_acquire);
        toneLeft = 48000 * 89 / 1000;
        phase = 0;
    }
    for (int i = 0; i < n; ++i, ++phase) {
        out[i] = toneLeft > 0 ? ((phase % 92) < 46 ? 8000 : -8000) : 0;
        if (toneLeft > 0) --toneLeft;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> at;
    for (int i = 1; i < argc; ++i) at.push_back(std::atof(argv[i]));
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "audio_peer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 480;
    want.callback = fill;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::fprintf(stderr, "audio_peer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    const auto start = std::chrono::steady_clock::now();
    std::printf("start %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()));
    std::fflush(stdout);
    for (double ms : at) {
        std::this_thread::sleep_until(start + std::chrono::duration<double, std::milli>(ms));
        keys.fetch_add(1, std::memory_order_release);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    return 0;
}
