// A text file written a whole line at a time, for the trace and the key log: line
// buffered, so that it can be watched while the program runs and a program killed leaves
// every line up to its death. The first failed write is told once, with the file and the
// reason; the file is then cut back to its last whole line and nothing more is written.
// The lines may go to a sink instead of a file (the page keeps its key log in memory).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace console {

class LineFile {
public:
    using LossReport = std::function<void(const std::string& file, const std::string& reason)>;
    using Sink = std::function<void(std::string_view line)>;

    LineFile() = default;
    ~LineFile() { close(); }
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // False, with the reason in `why`, if the file cannot be created.
    bool open(const std::string& path, std::string& why);
    // Every line handed to `sink`, without its line break; a sink never fails.
    void open(Sink sink);
    bool isOpen() const { return file_ != nullptr || sink_ != nullptr; }
    void onLoss(LossReport lost) { lost_ = std::move(lost); }
    // Writes `text` and a line break.
    void line(std::string_view text);
    void close();

private:
    void fail(int error);

    std::FILE* file_ = nullptr;
    std::string path_;
    long whole_ = 0;  // bytes of whole lines written
    bool borrowed_ = false;  // a stream the file did not open and does not close
    LossReport lost_;
    Sink sink_;
};

}  // namespace console
