// keyorgan on the real clock with its sound on SDL's disk audio driver, watched from outside
// as it runs. The driver writes what a sound card would play, raw (48000 Hz, mono, 16-bit
// signed, native order), and writes it as it is rendered: the file grows by one stdio buffer
// (4096 bytes) every four or five device buffers. Watching those writes with inotify puts
// the file's samples on the real clock. The creation of the trace file, just before its
// "start" event, puts the program's clock on the same real clock, so that a note's onset in
// the file can be set against the time its key was scripted for.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace console::testing {

constexpr double kDiskRate = 48000.0;
constexpr int kDeviceBufferFrames = 480;

// Files created and written in one folder, each with the real time it was seen.
class FolderWatch {
public:
    struct Event {
        std::string name;
        bool created;        // else written to
        std::uint64_t size;  // the file's size right after
        std::chrono::steady_clock::time_point at;
    };

    explicit FolderWatch(const std::string& dir) : dir_(dir) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MODIFY) < 0 || pipe(stop_) != 0) return;
        thread_ = std::thread([this] { run(); });
    }
    ~FolderWatch() {
        if (thread_.joinable()) {
            const char c = 's';
            (void)!write(stop_[1], &c, 1);
            thread_.join();
        }
        for (int fd : {fd_, stop_[0], stop_[1]})
            if (fd >= 0) close(fd);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool watching() const { return thread_.joinable(); }
    std::vector<Event> events() {
        std::lock_guard hold(lock_);
        return events_;
    }

private:
    void run() {
        alignas(inotify_event) char buf[4096];
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN)) {
            const auto now = std::chrono::steady_clock::now();
            for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
                for (char* p = buf; p < buf + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(p);
                    const std::string name = e->len ? e->name : "";
                    struct stat st{};
                    ::stat((dir_ + "/" + name).c_str(), &st);
                    std::lock_guard hold(lock_);
                    events_.push_back({name, (e->mask & IN_CREATE) != 0, static_cast<std::uint64_t>(st.st_size), now});
                    p += sizeof(inotify_event) + e->len;
                }
            }
        }
    }

    std::string dir_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::mutex lock_;
    std::vector<Event> events_;
};

// One note as scripted, traced, written to the file and put on the real clock.
struct DiskNote {
    double scriptedMs;  // the key's time in the key script, on the program's clock
    double takenMs;     // when pollKey returned it (its trace "key" event)
    double entryMs;     // when the sound timer took the note (its trace "entry" event)
    long divisor;
    Tone tone;          // in the file; times in seconds from the file's first sample
    double heardMs;     // when the onset sample went to the device, on the program's clock
    double deviceLagMs; // how far the device's output had fallen behind the program's clock by then
    double latencyMs() const { return heardMs - scriptedMs; }
};

struct DiskRun {
    ProcessResult process;
    std::vector<TraceLine> trace;
    Wav wav;                    // the raw file's samples
    std::vector<DiskNote> notes;
    // The file's writes: how many samples it held after each, and when (program clock, ms).
    std::vector<std::pair<std::uint64_t, double>> writes;
    bool onRealClock = false;   // writes and trace creation were both seen
    // The device's pace against the program's clock: samples written per program second.
    double deviceRate() const {
        if (writes.size() < 2) return 0;
        return static_cast<double>(writes.back().first - writes.front().first) /
               (writes.back().second - writes.front().second) * 1000;
    }
};

inline double clocksToMs(Clocks c) { return static_cast<double>(c) * 1000 / kClocksPerSecond; }

// The program time (ms) at which file sample `s` went to the device, a buffer counting as
// played from the moment it is handed over. Each write happens as the device takes the
// buffer that holds the write's last sample; the buffers in between are placed by
// interpolation, since the device takes them at an even pace.
inline double handedOverMs(const std::vector<std::pair<std::uint64_t, double>>& writes, double s) {
    const auto bufferStart = static_cast<double>(static_cast<std::uint64_t>(s) / kDeviceBufferFrames * kDeviceBufferFrames);
    const double bufferEnd = bufferStart + kDeviceBufferFrames;
    // The end of the buffer the device took at write k.
    auto written = [&](std::size_t k) {
        const auto last = static_cast<double>(writes[k].first - 1);
        return std::floor(last / kDeviceBufferFrames) * kDeviceBufferFrames + kDeviceBufferFrames;
    };
    std::size_t k = 1;
    while (k + 1 < writes.size() && written(k) < bufferEnd) ++k;
    const double x0 = written(k - 1), x1 = written(k);
    const double t = writes[k - 1].second + (writes[k].second - writes[k - 1].second) * (bufferEnd - x0) / (x1 - x0);
    return t + (s - bufferStart) * 1000 / kDiskRate;
}

// Runs the built keyorgan with `keyScript`; `noteKeys` are the script times (ms) of the keys
// that each play one note, in order.
inline DiskRun runKeyorganOnDisk(const std::string& program, const std::string& keyScript,
                                 const std::vector<double>& noteKeys) {
    const auto dir = scratchDir("keyorgan-disk");
    writeFile(dir / "keys", keyScript);
    DiskRun run;
    std::vector<FolderWatch::Event> seen;
    {
        FolderWatch watch(dir.string());
        run.process = runProcess(program, {{"CONSOLE_CLOCK", "real"},
                                           {"CONSOLE_AUDIO", "device"},
                                           {"CONSOLE_VERBOSE", "1"},
                                           {"SDL_AUDIODRIVER", "disk"},
                                           {"SDL_DISKAUDIOFILE", (dir / "sound.raw").string()},
                                           {"CONSOLE_KEYS", (dir / "keys").string()},
                                           {"CONSOLE_TRACE", (dir / "trace").string()}});
        seen = watch.events();
    }
    run.trace = readTrace(dir / "trace");
    const std::string bytes = readFile(dir / "sound.raw");
    run.wav.rate = static_cast<int>(kDiskRate);
    run.wav.samples.resize(bytes.size() / 2);
    std::memcpy(run.wav.samples.data(), bytes.data(), run.wav.samples.size() * 2);
    std::filesystem::remove_all(dir);

    // The program's clock on the real clock: its "start" event follows the trace's creation.
    const auto starts = eventsOf(run.trace, "start");
    auto created = std::find_if(seen.begin(), seen.end(), [](const auto& e) { return e.created && e.name == "trace"; });
    if (!starts.empty() && created != seen.end()) {
        const auto origin = created->at - std::chrono::nanoseconds(static_cast<long long>(clocksToMs(starts[0].t()) * 1e6));
        for (const auto& e : seen)
            if (!e.created && e.name == "sound.raw" && e.size > 0 && e.size % 4096 == 0)
                run.writes.push_back({e.size / 2, std::chrono::duration<double, std::milli>(e.at - origin).count()});
        run.onRealClock = run.writes.size() >= 2;
    }

    const auto tones = findTones(run.wav);
    std::vector<TraceLine> keys, entries;
    for (const auto& e : eventsOf(run.trace, "key"))
        if (e.field("key").size() == 3 && e.field("key")[1] >= '1' && e.field("key")[1] <= '7') keys.push_back(e);
    for (const auto& e : eventsOf(run.trace, "entry"))
        if (e.number("kind") == 1) entries.push_back(e);
    const std::size_t n = std::min({noteKeys.size(), tones.size(), keys.size(), entries.size()});
    for (std::size_t i = 0; i < n; ++i) {
        DiskNote note{noteKeys[i], clocksToMs(keys[i].t()), clocksToMs(entries[i].t()), entries[i].number("divisor"),
                      tones[i], 0, 0};
        if (run.onRealClock) {
            const double s = note.tone.start * kDiskRate, first = static_cast<double>(run.writes.front().first - 1);
            note.heardMs = handedOverMs(run.writes, s);
            note.deviceLagMs = note.heardMs - handedOverMs(run.writes, first) - (s - first) * 1000 / kDiskRate;
        }
        run.notes.push_back(note);
    }
    return run;
}

}  // namespace console::testing
