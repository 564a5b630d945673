/*
 * Turns the keys and clock jumps a run reports into lines of a key script. Opening writes the
 * header first; the timed lines then all go through one helper, which keeps the shared time of the
 * last line from going back.
 */
#include "console/keyboard/key_log.h"

#include <algorithm>

#include "console/keyboard/key_tokens.h"

namespace console {

KeyLog::~KeyLog() { close(); }

bool KeyLog::open(const std::string& path, std::string_view about, std::string& why) {
    if (!file_.open(path, why)) return false;
    header(about);
    return file_.isOpen();
}

void KeyLog::open(LineFile::Sink sink, std::string_view about) {
    file_.open(std::move(sink));
    header(about);
}

void KeyLog::header(std::string_view about) {
    file_.line("# " + std::string(about));
    file_.line("# milliseconds after start, then the keys taken then; \"late\": the clock caught up by that much");
}

void KeyLog::line(Clocks at, const std::string& rest) {
    last_ = std::max(last_, at);
    file_.line(scriptTime(last_) + rest);
}

void KeyLog::keys(const std::vector<LoggedKey>& taken) {
    if (!file_.isOpen()) return;
    std::string text;
    Clocks at = 0;
    for (const LoggedKey& key : taken) {
        // The clamp uses last_ as the latest line left it: with last_ at 100, keys at 90, 100 and
        // 120 become one line at 100 and another at 120.
        if (!text.empty() && std::max(key.at, last_) != at) {
            line(at, text);
            text.clear();
        }
        at = std::max(key.at, last_);
        text += ' ';
        text += tokenFor(key.event);
    }
    if (!text.empty()) line(at, text);
}

void KeyLog::catchUp(const CatchUp& jump) { line(jump.from, " late " + scriptTime(jump.to - jump.from)); }

void KeyLog::end(Clocks at) { line(at, "  # the end"); }

void KeyLog::close() { file_.close(); }

}  // namespace console
