// The trace (CONSOLE_TRACE=FILE): JSON Lines, one event a line, each with "t", the time
// in input clocks since start, and "ev", what happened.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "console/report/line_file.h"
#include "console/time/clocks.h"

namespace console {

class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // False, with the reason in `why`, if the file cannot be created.
    bool open(const std::string& path, std::string& why);
    bool on() const { return file_.isOpen(); }
    // Told of the first failed write, with the file and the reason; the trace then ends at
    // its last whole line.
    void onLoss(LineFile::LossReport lost) { file_.onLoss(std::move(lost)); }
    // `fields` is the rest of the object, already in JSON: "\"a\":1,\"b\":\"x\"".
    void event(Clocks t, std::string_view ev, std::string_view fields = {});
    // The events written so far (any thread): a step that wrote none left the trace as it was.
    std::uint64_t events() const { return events_.load(std::memory_order_relaxed); }
    void close();

    // A JSON string of bytes; bytes outside printable ASCII as \u00XX, so that a code page
    // 866 byte keeps its value.
    static std::string quote(std::string_view bytes);

private:
    std::mutex lock_;  // the sound timer writes from its own thread
    std::atomic<std::uint64_t> events_{0};
    LineFile file_;
};

}  // namespace console
