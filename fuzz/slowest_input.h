// Times every input a fuzz target runs, in processor time of the fuzzing thread (so that
// being descheduled does not count), and when the run ends prints the slowest one's time
// and size; libFuzzer's own figure is in whole seconds of wall time. With FUZZ_SLOWEST_FILE
// set, the slowest input is also written to that file, to be run again on its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace console::fuzz {

class SlowestInput {
public:
    explicit SlowestInput(const char* target) : target_(target) {
        instance() = this;
        std::atexit([] { instance()->report(); });
    }

    template <class Run>
    void time(const std::uint8_t* data, std::size_t size, Run&& run) {
        const double start = cpuMs();
        run();
        const double ms = cpuMs() - start;
        ++inputs_;
        if (ms > slowestMs_) {
            slowestMs_ = ms;
            slowest_.assign(data, data + size);
        }
    }

private:
    static double cpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
    static SlowestInput*& instance() {
        static SlowestInput* one = nullptr;
        return one;
    }
    void report() const {
        std::fprintf(stderr, "%s: slowest input %.3f ms of processor time (%zu bytes) of %llu timed\n", target_, slowestMs_,
                     slowest_.size(), inputs_);
        if (const char* path = std::getenv("FUZZ_SLOWEST_FILE")) {
            if (std::FILE* f = std::fopen(path, "wb")) {
                std::fwrite(slowest_.data(), 1, slowest_.size(), f);
                std::fclose(f);
            }
        }
    }

    const char* target_;
    double slowestMs_ = 0;
    std::vector<std::uint8_t> slowest_;
    unsigned long long inputs_ = 0;
};

}  // namespace console::fuzz
