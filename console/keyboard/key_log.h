// The key log (CONSOLE_KEYLOG=FILE): what a run took from its keyboard, written as a key
// script that CONSOLE_KEYS plays again.
//
// A line for each step at which keys came in, with the console-clock time of that step
// (milliseconds, with the decimals that make it exact) and the keys in the order taken; a
// scripted key has the time it came instead, since an idle of the run ended there and the
// replay's must too; "late MS" where a live run fell behind real time and its clock caught
// up; and a last line with the time of the end, which keeps the input open until then.
// Written line by line, so a killed run leaves every line up to its death.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard/key_event.h"
#include "console/report/line_file.h"
#include "console/time/clocks.h"

namespace console {

// A key taken, with the time the log gives it.
struct LoggedKey {
    Clocks at = 0;
    KeyEvent event;
};

class KeyLog {
public:
    KeyLog() = default;
    ~KeyLog();
    KeyLog(const KeyLog&) = delete;
    KeyLog& operator=(const KeyLog&) = delete;

    // False, with the reason in `why`, if the file cannot be created. `about` goes into the
    // comment at the top.
    bool open(const std::string& path, std::string_view about, std::string& why);
    // The same lines handed to `sink` (the page's log, kept in memory).
    void open(LineFile::Sink sink, std::string_view about);
    bool on() const { return file_.isOpen(); }
    // Told of the first failed write; the log then ends at its last whole line.
    void onLoss(LineFile::LossReport lost) { file_.onLoss(std::move(lost)); }

    // Keys in the order taken, in lines of one time each. No line goes back in time, so that
    // the log reads as a script: a key that came before a line already written (a catch-up
    // between its coming and the step that took it) gets that line's time, which replays
    // alike, since only steps that take no key lie between.
    void keys(const std::vector<LoggedKey>& taken);
    void catchUp(const CatchUp& jump);
    // The run ended at `at` (or its input did): the last line.
    void end(Clocks at);
    // The time of the last line written.
    Clocks lastLine() const { return last_; }
    void close();

private:
    void header(std::string_view about);
    void line(Clocks at, const std::string& rest);

    LineFile file_;
    Clocks last_ = 0;  // the time of the last line written
};

}  // namespace console
