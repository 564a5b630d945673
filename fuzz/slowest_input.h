// Times every input a fuzz target runs and, when the run ends, prints the slowest one's time
// and size (libFuzzer's own figure is in whole seconds). With FUZZ_SLOWEST_FILE set, the
// slowest input is also written to that file, to be run again on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
        const auto start = std::chrono::steady_clock::now();
        run();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++inputs_;
        if (ms > slowestMs_) {
            slowestMs_ = ms;
            slowest_.assign(data, data + size);
        }
    }

private:
    static SlowestInput*& instance() {
        static SlowestInput* one = nullptr;
        return one;
    }
    void report() const {
        std::fprintf(stderr, "%s: slowest input %.3f ms (%zu bytes) of %llu timed\n", target_, slowestMs_,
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
