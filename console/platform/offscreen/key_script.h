// Key scripts (CONSOLE_KEYS=FILE): keys typed at given times, instead of a keyboard.
//
// Each line is "MS TOKEN...": at MS milliseconds after start (decimals allowed, down to the
// clock) the tokens are typed in order. A token is one printable character (typed as
// itself) or a name: space, enter, esc, tab, backspace, hash, f1..f10, up, down, left,
// right, home, end, ins, del, pgup, pgdn, ctrl+A..ctrl+Z, alt+A..alt+Z, code+N, scan+N,
// break (Ctrl+Break), pause (Ctrl+Num Lock), shot (save the screen), close (the window
// closed), hangup (a signal from outside). "late MS2" says that the live run the script was
// logged from fell MS2 behind real time there and caught up (see CatchUp). "#" starts a
// comment. A line with a time and no tokens only keeps the input open until then; after
// the last line the input has ended.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard/key_event.h"
#include "console/keyboard/key_tokens.h"
#include "console/platform/platform.h"

namespace console {

struct ScriptedKey {
    Clocks at = 0;
    KeyEvent event;
};

class KeyScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a whole script; a bad line throws KeyScriptError naming the line.
struct KeyScript {
    std::vector<ScriptedKey> keys;  // in time order
    std::vector<CatchUp> catchUps;  // in time order
    Clocks end = 0;                 // the time of the last line
};
KeyScript parseKeyScript(std::string_view text, const std::string& name);
// Reads the file (or FIFO, or device) whole; one longer than kLongestKeyScript is refused,
// a regular file without reading it, a stream once that much has come.
constexpr std::size_t kLongestKeyScript = std::size_t{8} << 20;
KeyScript loadKeyScript(const std::string& path);

// A key script as a key source.
class ScriptKeys : public platform::KeySource {
public:
    explicit ScriptKeys(KeyScript script) : script_(std::move(script)) {}
    void poll(Clocks now, std::vector<KeyEvent>& out) override;
    std::optional<Clocks> nextArrival() override;
    bool ended() override { return next_ == script_.keys.size() && endPassed_; }

private:
    KeyScript script_;
    std::size_t next_ = 0;
    bool endPassed_ = false;
};

}  // namespace console
