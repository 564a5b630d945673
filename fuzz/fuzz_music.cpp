// libFuzzer target: checkMusic over each input; a broken property aborts with its description.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_checks.h"
#include "fuzz/slowest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: it reports from an exit handler.
    static auto& slowest = *new console::fuzz::SlowestInput("fuzz_music");
    slowest.time(data, size, [&] {
        const std::string fault = console::fuzz::checkMusic({data, size});
        if (!fault.empty()) {
            std::fprintf(stderr, "fuzz_music: %s\n", fault.c_str());
            std::abort();
        }
    });
    return 0;
}
