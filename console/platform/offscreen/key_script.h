// Key scripts (CONSOLE_KEYS=FILE): keys typed at given times, instead of a keyboard.
//
// Each line is "MS TOKEN...": at MS milliseconds after start (decimals allowed, down to the
// clock; at most a day) the tokens are typed in order. A token is one printable character
// (typed as itself) or a name, in any case: space, enter, esc, tab, backspace, hash,
// f1..f10, up, down, left, right, home, end, ins, del, pgup, pgdn, ctrl+A..ctrl+Z,
// alt+A..alt+Z, code+N, scan+N, break (Ctrl+Break), pause (Ctrl+Num Lock), shot (save the
// screen), close (the window closed), hangup (a signal from outside), lost (the display
// went away). "late MS2" says that the live run the script was logged from fell MS2 behind
// real time there and caught up (see CatchUp). "#" starts a comment. A line with a time and
// no tokens only keeps the input open until then; after the last line the input has ended.
//
// Supports: keys at exact input-clock times, so a run on the virtual clock repeats to the
// clock; scripts of millions of keys (a few bytes each); a file, a FIFO or a device.
// Lacks: keys that wait on what the program shows (every time is fixed in advance), and
// keys fed while the run goes: the script is read whole, up to 8 MiB, before the start.
// Configured by CONSOLE_KEYS=FILE (in the page, the script's text itself); it replaces the
// keyboard and standard input. Depends on POSIX open, fstat and read (loadKeyScript only).
#pragma once

#include <cstdint>
#include <iterator>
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

// The keys of a script in time order, kept in a few bytes each: a script holds millions.
// Every key token stands for a kind and a key text of at most two bytes, and the keys of a
// line share its time: 4 bytes a key and 12 a time.
class ScriptedKeys {
public:
    // Room for `keys` keys in `runs` times, so that a large script is read without copies;
    // only what is filled takes memory.
    void reserve(std::size_t keys, std::size_t runs);
    void add(Clocks at, const KeyEvent& event);
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    // The keys of one time in a row, in time order: run r has the time runAt(r) and the
    // keys from runFirst(r) up to the next run's first.
    std::size_t runs() const { return runAt_.size(); }
    Clocks runAt(std::size_t r) const { return runAt_[r]; }
    std::size_t runFirst(std::size_t r) const { return r < runFirst_.size() ? runFirst_[r] : keys_.size(); }
    KeyEvent event(std::size_t i) const;
    ScriptedKey operator[](std::size_t i) const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ScriptedKey;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ScriptedKey;
        const_iterator(const ScriptedKeys& keys, std::size_t i) : keys_(&keys), i_(i) {}
        ScriptedKey operator*() const { return (*keys_)[i_]; }
        const_iterator& operator++() { return ++i_, *this; }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const ScriptedKeys* keys_;
        std::size_t i_;
    };
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, keys_.size()}; }

private:
    struct Packed {
        std::uint8_t kind = 0;
        std::uint8_t size = 0;
        char text[2] = {};
    };
    std::vector<Packed> keys_;
    std::vector<Clocks> runAt_;
    std::vector<std::uint32_t> runFirst_;
};

class KeyScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a whole script; a bad line throws KeyScriptError naming the line.
struct KeyScript {
    ScriptedKeys keys;              // in time order
    std::vector<CatchUp> catchUps;  // in time order
    Clocks end = 0;                 // the time of the last line
};
KeyScript parseKeyScript(std::string_view text, const std::string& name);
// Reads the file (or FIFO, or device) whole; one longer than kLongestKeyScript is refused,
// a regular file without reading it, a stream once that much has come.
constexpr std::size_t kLongestKeyScript = std::size_t{8} << 20;
KeyScript loadKeyScript(const std::string& path);

// A key script as a key source. A time with many keys is handed over a part at a time, so
// that a line of millions of keys never stands in memory as key events: its next arrival
// stays that time until all are taken.
class ScriptKeys : public platform::KeySource {
public:
    static constexpr std::size_t kMostAtOnce = 1024;

    explicit ScriptKeys(KeyScript script) : script_(std::move(script)) {}
    void poll(Clocks now, std::vector<KeyEvent>& out) override;
    std::optional<Clocks> nextArrival() override;
    bool ended() override { return run_ == script_.keys.runs() && endPassed_; }

private:
    KeyScript script_;
    std::size_t run_ = 0;   // the run of keys being handed over
    std::size_t next_ = 0;  // the next key to hand over
    bool endPassed_ = false;
};

}  // namespace console
