#include "console/keyboard/key_log.h"

#include "console/keyboard/key_tokens.h"

namespace console {

KeyLog::~KeyLog() { close(); }

bool KeyLog::open(const std::string& path, std::string_view about, std::string& why) {
    if (!file_.open(path, why)) return false;
    file_.line("# " + std::string(about));
    file_.line("# milliseconds after start, then the keys taken then; \"late\": the clock caught up by that much");
    return file_.isOpen();
}

void KeyLog::keys(Clocks at, const std::vector<KeyEvent>& events) {
    if (!file_.isOpen() || events.empty()) return;
    std::string text = scriptTime(at);
    for (const KeyEvent& event : events) {
        text += ' ';
        text += tokenFor(event);
    }
    file_.line(text);
}

void KeyLog::catchUp(const CatchUp& jump) {
    file_.line(scriptTime(jump.from) + " late " + scriptTime(jump.to - jump.from));
}

void KeyLog::end(Clocks at) {
    file_.line(scriptTime(at) + "  # the end");
}

void KeyLog::close() { file_.close(); }

}  // namespace console
