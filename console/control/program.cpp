#include "console/control/program.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "console/keyboard/scan_codes.h"
#include "console/report/runtime_error.h"

namespace console {

namespace {

Console* running = nullptr;

// The system version below which a program refuses to run, and the one it needs.
constexpr int kOldestSystem = 200;
constexpr int kNeededSystem = 210;

// The word of the trace's exit line for each way a run ends: a row per Stop, in its order.
constexpr std::pair<Stop, const char*> kStopWords[] = {
    {Stop::End, "end"},          {Stop::Break, "break"}, {Stop::Hangup, "hangup"},        {Stop::Close, "close"},
    {Stop::InputEnded, "input"}, {Stop::Error, "error"}, {Stop::DisplayLost, "display"},
};

constexpr bool aRowPerStopInOrder() {
    for (std::size_t i = 0; i < std::size(kStopWords); ++i)
        if (kStopWords[i].first != static_cast<Stop>(i)) return false;
    return std::size(kStopWords) == static_cast<std::size_t>(Stop::DisplayLost) + 1;
}
static_assert(aRowPerStopInOrder(), "kStopWords needs a row for each Stop, in the enum's order");

// The calls the watch on quiet rounds may take as changing nothing, as the steps name them.
enum StepOp : std::uint32_t { kMarkLine = 1, kCheckBreak, kPollKey, kSetColor, kDrawLine, kDrawCircle };

std::uint32_t bitsOf(std::int16_t v) { return static_cast<std::uint16_t>(v); }
std::uint32_t bitsOf(float v) {
    std::uint32_t bits;  // std::bit_cast is missing from the page's C++ library
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
std::uint32_t bitsOf(Point p) { return bitsOf(p.x) << 16 | bitsOf(p.y); }

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

}  // namespace

Console& currentConsole() {
    if (!running) {
        std::fputs("console: a console operation was called outside a program's run\n", stderr);
        std::abort();
    }
    return *running;
}

Console::Console(ProgramInfo info, Setup setup) : info_(std::move(info)), setup_(std::move(setup)) {
    auto reportTo = [this](const char* variable) {
        return [this, variable](const std::string& file, const std::string& reason) { lose(variable, file, reason); };
    };
    trace_.onLoss(reportTo("CONSOLE_TRACE"));
    keyLog_.onLoss(reportTo("CONSOLE_KEYLOG"));
    if (setup_.platform.speaker) setup_.platform.speaker->onLoss(reportTo("CONSOLE_AUDIO"));
    std::string why;
    if (!setup_.tracePath.empty() && !trace_.open(setup_.tracePath, why)) lose("CONSOLE_TRACE", setup_.tracePath, why);
    why.clear();
    if (!setup_.keyLogPath.empty()) {
        // The page keeps its log in memory; elsewhere it is the file.
        auto lines = setup_.platform.files ? setup_.platform.files->keyLogLines() : nullptr;
        if (lines) keyLog_.open(std::move(lines), setup_.keyLogNote);
        if (keyLog_.on() || keyLog_.open(setup_.keyLogPath, setup_.keyLogNote, why)) {
            if (platform::CatchUps* catchUps = clock().catchUps())
                catchUps->onCatchUp([this](const CatchUp& jump) { keyLog_.catchUp(jump); });
        }
        else if (!why.empty())
            lose("CONSOLE_KEYLOG", setup_.keyLogPath, why);
    }
    why.clear();
    if (!setup_.recordPath.empty()) {
        if (setup_.platform.files) recording_ = setup_.platform.files->record(setup_.recordPath, reportTo("CONSOLE_RECORD"), why);
        if (!recording_) lose("CONSOLE_RECORD", setup_.recordPath, why.empty() ? "this run has no files" : why);
    }
    running = this;
}

void Console::lose(const char* variable, const std::string& file, const std::string& reason) {
    outputLost_ = true;
    // Once for each setting: a shot that fails on a full disk is followed by more.
    std::lock_guard hold(lossLock_);
    if (!lossesTold_.insert(variable).second) return;
    std::fprintf(stderr, "%s: %s: cannot write %s: %s\n", info_.name.c_str(), variable, file.c_str(), reason.c_str());
}

Console::~Console() {
    if (running == this) running = nullptr;
}

int Console::run(const std::function<void()>& script) {
    if (!startUp()) return outputLost_ ? kOutputLost : 0;
    Stop how = Stop::End;
    try {
        try {
            sound_ = std::make_unique<Sound>(clock(), *setup_.platform.speaker, *this, setup_.costs, trace_);
        } catch (const std::bad_alloc&) {
            throw RuntimeError(ErrorCode::OutOfMemory);
        }
        sound_->stopSound();
        script();
    } catch (const ProgramStop& stop) {
        how = stop.how;
    } catch (const RuntimeError& error) {
        reportError(error);
        how = Stop::Error;
    }
    exitSequence(how);
    if (how == Stop::DisplayLost) std::fprintf(stderr, "%s: the display was lost\n", info_.name.c_str());
    if (outputLost_) return kOutputLost;
    return how == Stop::DisplayLost ? kDisplayLost : 0;
}

bool Console::startUp() {
    const int version = setup_.platform.system.version;
    if (version < kOldestSystem) return false;
    if (version < kNeededSystem) {
        text().write("\nRequires DOS 2.10 or later\n");
        trace_.event(clock().now(), "exit", "\"code\":0,\"how\":\"refused\"");
        return false;
    }
    // The system's own Ctrl+C checking is off for the run; the exit sequence puts it back.
    text().setBreakChecking(false);
    trace_.event(clock().now(), "start", "\"program\":" + Trace::quote(info_.name));
    return true;
}

// Quiet rounds --------------------------------------------------------------------------
//
// A step begins when the program makes a call and ends when the call says what it was; a
// call that does not (any other than a break check, a poll, a line mark or a drawing call)
// is never quiet, and the watch starts again at the next call.

void Console::enter(const Where& where) {
    callSite_ = where;
    if (stepOpen_) rounds_.forget();
    stepOpen_ = true;
    stepStart_ = {spent_, keysTaken_, trace_.events(), screen_.changes(), textsWritten_, shots_};
}

void Console::markLine(int line) {
    if (stepOpen_) rounds_.forget();
    stepOpen_ = false;
    lastLine_ = line;
    Step step;
    step.op = kMarkLine;
    step.args[0] = static_cast<std::uint32_t>(line);
    step.quiet = typeAhead_.empty() && !paused_ && !breakPending_ && !closeRequested_ && !hangup_;
    rounds_.add(step);
}

void Console::endStep(std::uint32_t op, const std::array<std::uint32_t, 7>& args) {
    if (!stepOpen_) return;
    stepOpen_ = false;
    Step step;
    step.file = callSite_.file_name();
    step.line = callSite_.line();
    step.column = callSite_.column();
    step.op = op;
    step.args = args;
    step.cost = spent_ - stepStart_.spent;
    step.quiet = stepChangedNothing();
    rounds_.add(step);
}

bool Console::stepChangedNothing() const {
    const StepStart& s = stepStart_;
    return keysTaken_ == s.keys && trace_.events() == s.traceEvents && screen_.changes() == s.changes &&
           textsWritten_ == s.texts && shots_ == s.shots && typeAhead_.empty() && !paused_ && !breakPending_ &&
           !closeRequested_ && !hangup_;
}

// The step has just pumped keys at the end of a round. Polling on would find nothing new
// before the next key a source knows of, so the clock may move on by whole rounds; the keys
// are pumped again where it lands, and the step goes on as the step there would have.
void Console::skipQuietRounds(Clocks round) {
    if (paused_) return;
    Clocks before = kNoDeadline;
    for (auto& source : setup_.platform.keys)
        if (auto at = source->nextArrival()) before = std::min(before, *at);
    if (display_ && display_->keys())
        if (auto at = display_->keys()->nextArrival()) before = std::min(before, *at);
    if (clock().skipRounds(round, before) == 0) return;
    const std::uint64_t keys = keysTaken_;
    pumpKeys();
    if (keysTaken_ != keys) rounds_.forget();
}

// Keys ----------------------------------------------------------------------------------

void Console::pumpKeys(bool logLater) {
    const Clocks t = clock().now();
    logged_.clear();
    unread_.reset();
    for (auto& source : setup_.platform.keys) takeFrom(*source, t, logLater);
    if (display_ && display_->keys()) takeFrom(*display_->keys(), t, logLater);
    if (recording_) recording_->tick(t);
}

// A source that knows when its keys come (a key script) is taken one arrival at a time, a
// part at a time where a time has many keys, and the log gives each key the time it came
// rather than the time of this step: an idle of the run may have ended there, and the
// replay's must end there too.
void Console::takeFrom(platform::KeySource& source, Clocks now, bool logLater) {
    for (;;) {
        const std::optional<Clocks> next = source.nextArrival();
        const bool arrival = next && *next <= now;
        const Clocks at = arrival ? *next : now;
        arrived_.clear();
        source.poll(at, arrived_);
        if (setup_.platform.keysReplaceInput && !scriptEndedAt_ && source.ended()) scriptEndedAt_ = at;
        // While redirected input stands in for the keyboard, a key that only waits in the
        // type-ahead buffer is never read: a replay, which reads its keys from there, must
        // not get it. One that ends a pause is logged.
        if (keyLog_.on() && !arrived_.empty() && !unread_) unread_ = readsRedirectedInput();
        for (const KeyEvent& event : arrived_) {
            if (keyLog_.on() && (event.kind != KeyEvent::Kind::Key || paused_ || !*unread_)) logged_.push_back({at, event});
            take(event);
        }
        if (!logLater) {
            keyLog_.keys(logged_);
            logged_.clear();
        }
        if (!arrival || (arrived_.empty() && source.nextArrival() == next)) return;
    }
}

void Console::take(const KeyEvent& event) {
    using Kind = KeyEvent::Kind;
    ++keysTaken_;
    switch (event.kind) {
    case Kind::Key:
        if (paused_) {
            // The key that ends a pause is discarded; Ins does not end it.
            if (event.text != std::string{'\0', static_cast<char>(scancode::Ins)}) paused_ = false;
            return;
        }
        typeAhead_.push(event.text);
        break;
    case Kind::Break:
        if (paused_)
            paused_ = false;
        else
            breakPending_ = true;
        break;
    case Kind::Pause:
        paused_ = true;
        break;
    case Kind::Hangup:
        paused_ = false;
        breakPending_ = true;
        hangup_ = true;
        break;
    case Kind::Close:
        closeRequested_ = true;
        break;
    case Kind::DisplayLost:
        closeRequested_ = true;
        displayLost_ = true;
        break;
    case Kind::Shot:
        shot();
        break;
    }
}

bool Console::noMoreKeys() const {
    return setup_.platform.keysReplaceInput &&
           std::any_of(setup_.platform.keys.begin(), setup_.platform.keys.end(),
                       [](const auto& source) { return source->ended(); });
}

bool Console::inputEnded() const { return typeAhead_.empty() && noMoreKeys(); }

bool Console::nobodyTypes() const {
    const auto& p = setup_.platform;
    return !p.keysReplaceInput && !p.keysTyped && !(display_ && display_->keys());
}

bool Console::readsRedirectedInput() { return !setup_.platform.keysReplaceInput && text().inputRedirected(); }

void Console::idle() {
    Clocks deadline = ~Clocks{0};
    for (auto& source : setup_.platform.keys)
        if (auto at = source->nextArrival()) deadline = std::min(deadline, *at);
    clock().idleUntil(deadline);
}

void Console::checkBreak() {
    spend(setup_.costs.checkBreak);
    pumpKeys();
    checkBreakAfterPump();
}

void Console::programCheckBreak() {
    spend(setup_.costs.checkBreak);
    pumpKeys();
    endStep(kCheckBreak, {});
    if (auto round = rounds_.round()) skipQuietRounds(round->clocks);
    checkBreakAfterPump();
}

void Console::checkBreakAfterPump() {
    if (paused_) holdPause();
    if (breakPending_) breakSequence();
    if (closeRequested_) throw ProgramStop{closing()};
}

void Console::holdPause() {
    trace_.event(clock().now(), "pause");
    while (paused_ && !closeRequested_) {
        // Only a key typed from now on ends a pause, not one already waiting: once no more
        // can come, nothing will.
        if (noMoreKeys()) {
            inputEndedAt_ = clock().now();
            throw ProgramStop{Stop::InputEnded};
        }
        idle();
        pumpKeys();
    }
    trace_.event(clock().now(), "resume");
}

KeyText Console::pollKey() {
    spend(setup_.costs.pollKey);
    const bool reads = readsRedirectedInput();
    pumpKeys(reads);
    // Redirected input has no wake-up: a poll that reads it is never quiet.
    if (!reads) {
        endStep(kPollKey, {});
        if (auto round = rounds_.round()) skipQuietRounds(round->clocks);
    }
    const Clocks t = clock().now();
    KeyText key;
    int byte = platform::TextConsole::kNoInput;
    const bool redirected = !closeRequested_ && reads;
    if (redirected) {
        byte = text().readInput();
        // A replay types the byte as a key at this step, ahead of the break and pause keys
        // that came in with it, which act only at the next checkBreak.
        if (byte >= 0) logged_.insert(logged_.begin(), {t, KeyEvent::key(std::string(1, static_cast<char>(byte)))});
    }
    if (reads) keyLog_.keys(logged_);
    if (closeRequested_) throw ProgramStop{closing()};
    if (redirected) {
        if (byte == platform::TextConsole::kEndOfInput) {
            inputEndedAt_ = t;
            throw ProgramStop{Stop::InputEnded};
        }
        if (byte >= 0) key = std::string(1, static_cast<char>(byte));
    } else if (auto next = typeAhead_.pop()) {
        key = std::move(*next);
    } else if (inputEnded()) {
        inputEndedAt_ = t;
        throw ProgramStop{Stop::InputEnded};
    } else if (nobodyTypes()) {
        if (setup_.platform.virtualTime)
            std::fprintf(stderr,
                         "%s: on the virtual clock with no key script, terminal or window no key can ever come: "
                         "the input ends here\n",
                         info_.name.c_str());
        else
            std::fprintf(stderr,
                         "%s: with no key script, terminal, window or redirected input no key can ever come: "
                         "the input ends here\n",
                         info_.name.c_str());
        inputEndedAt_ = t;
        throw ProgramStop{Stop::InputEnded};
    }
    if (!key.empty() && trace_.on()) trace_.event(t, "key", "\"key\":" + Trace::quote(key));
    return key;
}

void Console::endProgram() { throw ProgramStop{Stop::End}; }

// Ends ------------------------------------------------------------------------------------

void Console::breakSequence() {
    breakPending_ = false;
    paused_ = false;
    typeAhead_.clear();
    writeConsoleText("*Break*");
    throw ProgramStop{hangup_ ? Stop::Hangup : Stop::Break};
}

std::string Console::errorLocation() const {
    // The address stands for the failing call: the program's "segment" comes from its
    // name, the "offset" from the call's line and column, so it is the same on every run.
    unsigned segment = 2166136261u;
    for (unsigned char c : info_.name) segment = (segment ^ c) * 16777619u;
    segment = (segment ^ (segment >> 16)) & 0xFFFF;
    const unsigned offset = (callSite_.line() * 16 + callSite_.column() % 16) & 0xFFFF;

    std::string module = info_.name.substr(0, 8);
    module.resize(8, ' ');
    std::string where = " in ";
    if (info_.marksLines) where += lastLine_ > 0 ? "line " + std::to_string(lastLine_) + " of " : "line No line number in ";
    return where + "module " + module + " at address " + hex4(segment) + ":" + hex4(offset);
}

void Console::reportError(const RuntimeError& error) {
    trace_.event(clock().now(), "error", "\"code\":" + std::to_string(static_cast<int>(error.code())));
    writeConsoleText("\n");
    writeConsoleText(errorMessage(error.code()));
    writeConsoleText(errorLocation());
    writeConsoleText("\n");
}

void Console::exitSequence(Stop how) {
    if (sound_) sound_->stopSound();
    const bool stopped = how == Stop::Break || how == Stop::Error || how == Stop::Hangup;
    const bool redirected = readsRedirectedInput() || text().outputRedirected();
    if (stopped && how != Stop::Hangup && !redirected) {
        writeConsoleText("\n");
        writeConsoleText("Hit any key to return to system");
        spend(200 * 1000 * setup_.costs.countStep);
        pumpKeys();
        typeAhead_.clear();
        waitForKeyPress();
        writeConsoleText("\n");
    }
    if (recording_) recording_->close(clock().now());
    recording_.reset();
    if (modeChanged_) {
        if (!setup_.shotsDir.empty()) shot();
        if (display_) display_->close();
        display_.reset();
        screen_.leaveGraphics();
        modeChanged_ = false;
    }
    text().setBreakChecking(true);
    // A replay's input ends where this run's did, and stays open to the end otherwise; a
    // key script's where it ended, since an idle may have ended there, unless a catch-up
    // came later (the log has no line for an end before its last line).
    const Clocks ended = how == Stop::InputEnded ? inputEndedAt_ : clock().now();
    keyLog_.end(scriptEndedAt_ && *scriptEndedAt_ >= keyLog_.lastLine() ? *scriptEndedAt_ : ended);
    keyLog_.close();
    trace_.event(clock().now(), "exit",
                 std::string("\"code\":0,\"how\":\"") + kStopWords[static_cast<int>(how)].second + "\"");
    setup_.platform.speaker->close(clock().now());
    clock().shutdown();
    trace_.close();
}

void Console::waitForKeyPress() {
    // Any key ends the wait; so do a break key, a closed window, a signal and the end of
    // scripted input, since the program is on its way out.
    paused_ = breakPending_ = false;
    for (;;) {
        pumpKeys();
        if (!typeAhead_.empty() || breakPending_ || paused_ || closeRequested_ || hangup_) return;
        if (std::any_of(setup_.platform.keys.begin(), setup_.platform.keys.end(),
                        [](const auto& source) { return source->ended(); }))
            return;
        idle();
    }
}

void Console::writeConsoleText(std::string_view bytes) {
    ++textsWritten_;
    if (trace_.on()) trace_.event(clock().now(), "text", "\"text\":" + Trace::quote(bytes));
    if (screen_.graphics()) {
        const std::uint64_t before = screen_.pixelsLit();
        screen_.writeText(bytes);
        drawn(before);
    } else {
        text().write(bytes);
    }
}

// The screen --------------------------------------------------------------------------------

void Console::traceCall(std::string_view op, std::string_view args) {
    if (trace_.on())
        trace_.event(clock().now(), "call", std::string("\"op\":\"") + std::string(op) + "\",\"args\":[" + std::string(args) + "]");
}

void Console::traceReturn(std::string_view op) {
    if (trace_.on()) trace_.event(clock().now(), "return", std::string("\"op\":\"") + std::string(op) + "\"");
}

void Console::drawn(std::uint64_t litBefore) {
    showPicture();
    spend(setup_.costs.drawPixel * (screen_.pixelsLit() - litBefore));
}

// Hands a changed picture to the display and the recorder; a still picture drawn over
// itself is not handed on again.
void Console::showPicture() {
    if (screen_.changes() == shownChanges_) return;
    shownChanges_ = screen_.changes();
    const Area changed = screen_.takeChanged();
    if (display_) display_->update(screen_.pixels(), changed);
    if (recording_) recording_->show(clock().now(), screen_.pixels(), changed);
}

void Console::shot() {
    if (setup_.shotsDir.empty() || !screen_.graphics()) return;
    if (display_ && display_->shoot()) {
        trace_.event(clock().now(), "shot", "\"file\":" + Trace::quote(setup_.shotsDir + "#" + std::to_string(++shots_)));
        return;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.png", ++shots_);
    const std::string path = setup_.shotsDir + name;
    std::string why = "this run has no files";
    if (!setup_.platform.files || !setup_.platform.files->writeShot(path, screen_.pixels(), why)) {
        lose("CONSOLE_SHOTS", path, why);
        return;
    }
    trace_.event(clock().now(), "shot", "\"file\":" + Trace::quote(path));
}

void Console::setMode(std::int16_t mode) {
    if (mode != 12) throw RuntimeError(ErrorCode::IllegalFunctionCall);
    if (screen_.graphics()) return;
    spend(setup_.costs.setMode);
    std::string why;
    auto display = setup_.platform.makeDisplay ? setup_.platform.makeDisplay() : nullptr;
    if (display) display->setWake([this] { clock().wake(); });
    if (!display || !display->open(info_.name, why)) {
        std::fprintf(stderr, "%s: cannot show the 640x480 screen%s%s; CONSOLE_VIDEO=offscreen runs without a display\n",
                     info_.name.c_str(), why.empty() ? "" : ": ", why.c_str());
        throw RuntimeError(ErrorCode::IllegalFunctionCall);
    }
    display_ = std::move(display);
    screen_.enterGraphics();
    modeChanged_ = true;
    showPicture();
}

void Console::clearScreen() {
    shot();
    spend(setup_.costs.clearScreen);
    screen_.clear();
    showPicture();
}

void Console::setColor(std::int16_t colour) {
    spend(setup_.costs.drawCall);
    screen_.setColor(colour);
    endStep(kSetColor, {bitsOf(colour)});
}

void Console::drawLine(Point a, Point b, ColourIndex colour) {
    spend(setup_.costs.drawCall);
    const std::uint64_t before = screen_.pixelsLit();
    screen_.drawLine(a, b, colour);
    drawn(before);
    endStep(kDrawLine, {bitsOf(a), bitsOf(b), bitsOf(colour)});
}

void Console::drawCircle(Point centre, float radius, ColourIndex colour, std::optional<float> start,
                         std::optional<float> end) {
    spend(setup_.costs.drawCall);
    const std::uint64_t before = screen_.pixelsLit();
    screen_.drawCircle(centre, radius, colour, start, end);
    drawn(before);
    endStep(kDrawCircle, {bitsOf(centre), bitsOf(radius), bitsOf(colour), start.has_value(), bitsOf(start.value_or(0)),
                          end.has_value(), bitsOf(end.value_or(0))});
}

void Console::printLine(std::string_view text) {
    ++textsWritten_;
    spend(setup_.costs.drawCall + setup_.costs.textChar * text.size());
    if (!screen_.graphics()) {
        this->text().write(text);
        this->text().write("\n");
        return;
    }
    const std::uint64_t before = screen_.pixelsLit();
    screen_.printLine(text);
    drawn(before);
}

}  // namespace console
