// The end of a run by a signal, whatever the program waits on, and the waits that must not
// be: SIGTERM, SIGINT and SIGHUP end the program at once from a FIFO that has no writer, a
// write into a full pipe, a long catch-up of virtual time or a long sleep; a signal during
// the start-up ends it with status 0 and leaves no file half made; a key script that has
// no end is refused; a file size limit is a full disk; no key that can never come is waited
// for; closed standard descriptors are not taken by the run's files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace console::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::map<std::string, std::string> offscreen(std::map<std::string, std::string> more = {}) {
    std::map<std::string, std::string> env = {
        {"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}};
    for (auto& [k, v] : more) env[k] = v;
    return env;
}

// The program has put its SIGTERM handler in place (a signal before that kills it, as it
// would any program that has not yet started).
bool handlesSignals(pid_t pid) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long caught = std::stoull(status.substr(at + 7), nullptr, 16);
    return (caught >> (SIGTERM - 1)) & 1;
}

std::uint32_t little32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}

// What is wrong with a WAV file, or "": no file at all is nothing wrong.
std::string wavFault(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return "";
    const std::string b = readFile(path);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return "no WAV header";
    const std::uint32_t data = little32(b, 40);
    if (little32(b, 4) != data + 36) return "RIFF size " + std::to_string(little32(b, 4)) + " for data " + std::to_string(data);
    if (data != b.size() - 44) return "header claims " + std::to_string(data) + " bytes, file has " + std::to_string(b.size() - 44);
    return "";
}

// What is wrong with a file of lines (a trace: each line JSON), or "".
std::string linesFault(const std::filesystem::path& path, bool json) {
    if (!std::filesystem::exists(path)) return "";
    const std::string b = readFile(path);
    if (!b.empty() && b.back() != '\n') return "the last line is cut";
    for (std::size_t at = 0, end; json && (end = b.find('\n', at)) != std::string::npos; at = end + 1)
        if (TraceLine(b.substr(at, end - at)).json.is_discarded()) return "not JSON: " + b.substr(at, end - at);
    return "";
}

// A signal at any moment of the start-up or the first steps of the run ends the program
// with status 0: before the run exists, writing nothing; after, through the exit sequence
// (a trace that ends in a hangup, or the tune's own end if that came first). The key script is a FIFO that may get no writer, a
// writer that writes nothing, or a script; the signal comes 0 to 30 ms after the handlers
// are in place. Runs go in parallel batches; a signal lost once in 40 runs fails here.
TEST(SignalEnd, ASignalAtAnyMomentOfStartUpEndsTheProgramWithStatusZero) {
    constexpr int kRuns = 160;
    constexpr int kBatch = 8;
    enum class Writer { None, Silent, Script };
    std::vector<std::string> faults(kRuns);
    auto run = [&](int i) {
        const ScratchFolder scratch("early-signal");
        const auto& dir = scratch.path;
        std::string& fault = faults[static_cast<std::size_t>(i)];
        const int sig = kEndSignals[i % 3];
        const auto writer = static_cast<Writer>(i / 3 % 3);
        const auto delay = std::chrono::microseconds(i * 997 % 30000);
        const std::string name = std::string(strsignal(sig)) + " after " + std::to_string(delay.count()) + " us, writer " +
                                 std::to_string(static_cast<int>(writer)) + ": ";
        if (mkfifo((dir / "keys").c_str(), 0600) != 0) return void(fault = "mkfifo");
        RunningProgram program(programPath("tunebox"),
                               offscreen({{"CONSOLE_KEYS", (dir / "keys").string()},
                                          {"CONSOLE_AUDIO", "wav:" + (dir / "t.wav").string()}}),
                               dir);
        if (!waitFor([&] { return handlesSignals(program.pid()) || !program.running(); }, 20s))
            return void(fault = name + "never took its signals");
        const auto signalAt = std::chrono::steady_clock::now() + delay;
        int fifo = -1;
        // A writer opens the FIFO (which lets the program's open go on) as soon as the
        // program has it open for reading, before the signal.
        while (writer != Writer::None && fifo < 0 && std::chrono::steady_clock::now() < signalAt) {
            fifo = open((dir / "keys").c_str(), O_WRONLY | O_NONBLOCK);
            if (fifo < 0) std::this_thread::sleep_for(200us);
        }
        if (fifo >= 0 && writer == Writer::Script) {
            const std::string script = "30000\n";
            if (write(fifo, script.data(), script.size()) != static_cast<ssize_t>(script.size())) fault = name + "write";
            close(fifo);
            fifo = -1;
        }
        std::this_thread::sleep_until(signalAt);
        kill(program.pid(), sig);
        const bool ended = program.waitEnd(std::chrono::seconds(kWatchedProgramLimitSeconds));
        if (fifo >= 0) close(fifo);
        if (!ended) return void(fault = name + "still running");
        if (!program.exitedWith(0)) fault += name + program.how() + " " + program.err() + "; ";
        // With a script the tune (virtual time is fast) may have come to its own end first.
        const std::string how = std::filesystem::exists(program.tracePath()) ? exitHow(program.trace()) : "hangup";
        if (how != "hangup" && !(how == "end" && writer == Writer::Script))
            fault += name + "the trace ends in " + how + "; ";
        fault += linesFault(program.tracePath(), true);
        fault += wavFault(dir / "t.wav");
        if (!program.err().empty()) fault += name + "said " + program.err();
    };
    for (int first = 0; first < kRuns; first += kBatch) {
        std::vector<std::thread> batch;
        for (int i = first; i < first + kBatch; ++i) batch.emplace_back(run, i);
        for (auto& t : batch) t.join();
    }
    for (int i = 0; i < kRuns; ++i) EXPECT_EQ(faults[static_cast<std::size_t>(i)], "") << "run " << i;
}

// One wait a signal must end at once, and what the end leaves.
struct Wait {
    const char* name;
    const char* program;
    const char* keys;  // a key script, or "fifo": a FIFO that gets no writer
    std::map<std::string, std::string> env;
    int status;
    std::function<std::string(const std::filesystem::path& dir, RunningProgram& program)> fault;
};

std::string traceEndsIn(RunningProgram& program, const std::string& how) {
    if (exitHow(program.trace()) != how) return "the trace ends in " + exitHow(program.trace());
    return linesFault(program.tracePath(), true);
}

// Each wait, with each of the three signals: the program ends within the ceiling (the
// waits themselves last for ever, a day of virtual time, or 50 s), with its files whole.
TEST(SignalEnd, EveryWaitEndsAtASignal) {
    const std::string day = "86400000";  // the longest catch-up a key script may ask for
    const std::vector<Wait> waits = {
        {"opening a key script FIFO that has no writer", "tunebox", "fifo", {}, 0,
         [](const auto& dir, RunningProgram& program) {
             // Nothing started, so nothing was written and nothing is said.
             if (std::filesystem::exists(program.tracePath())) return std::string("a trace was written");
             return wavFault(dir / "t.wav") + program.err();
         }},
        {"a catch-up of a virtual day with the sound timer running", "tunebox", nullptr, {}, 0,
         [](const auto& dir, RunningProgram& program) { return traceEndsIn(program, "hangup") + wavFault(dir / "t.wav"); }},
        {"a virtual day of silence written to the WAV", "keyorgan", nullptr, {}, 0,
         [](const auto& dir, RunningProgram& program) {
             return (eventsOf(program.trace(), "exit").size() == 1 ? "" : "no exit line") + wavFault(dir / "t.wav");
         }},
        {"a sleep of 50 s on the real clock", "sawscene", "60000\n", {{"CONSOLE_CLOCK", "real"}, {"CONSOLE_SPEED", "0.001"}}, 0,
         [](const auto& dir, RunningProgram& program) { return traceEndsIn(program, "hangup") + wavFault(dir / "t.wav"); }},
        {"a sleep of 50 s on the paced clock of a logged run", "sawscene", "60000\n",
         {{"CONSOLE_CLOCK", "real"}, {"CONSOLE_SPEED", "0.001"}, {"CONSOLE_KEYLOG", "keylog"}}, 0,
         [](const auto& dir, RunningProgram& program) {
             const std::string log = readFile(dir / "keylog");
             return traceEndsIn(program, "hangup") + linesFault(dir / "keylog", false) +
                    (log.find("# the end") == std::string::npos ? "no end line in the key log" : "");
         }},
    };
    std::vector<std::string> keys = {"", "100 late " + day + "\n200\n", "100 1\n200 late " + day + " 2\n300 0\n"};
    for (const int sig : kEndSignals) {
        std::vector<std::string> faults(waits.size());
        std::vector<std::thread> runs;
        for (std::size_t w = 0; w < waits.size(); ++w) {
            runs.emplace_back([&, w] {
                const Wait& wait = waits[w];
                const ScratchFolder scratch("signal-wait");
                const auto& dir = scratch.path;
                auto env = offscreen({{"CONSOLE_AUDIO", "wav:" + (dir / "t.wav").string()}});
                for (const auto& [k, v] : wait.env) env[k] = k == "CONSOLE_KEYLOG" ? (dir / v).string() : v;
                const std::string script = wait.keys ? wait.keys : keys[w];
                if (script == "fifo")
                    mkfifo((dir / "keys").c_str(), 0600);
                else
                    writeFile(dir / "keys", script);
                env["CONSOLE_KEYS"] = (dir / "keys").string();
                RunningProgram program(programPath(wait.program), env, dir);
                waitFor([&] { return handlesSignals(program.pid()) || !program.running(); }, 20s);
                std::this_thread::sleep_for(500ms);  // well into the wait
                std::string& fault = faults[w];
                if (!program.running()) return void(fault = "ended before the signal: " + program.how());
                kill(program.pid(), sig);
                if (!program.waitEnd(kWaitLimit)) return void(fault = "still running");
                if (!program.exitedWith(wait.status)) fault = program.how() + " " + program.err() + "; ";
                fault += wait.fault(dir, program);
            });
        }
        for (auto& t : runs) t.join();
        for (std::size_t w = 0; w < waits.size(); ++w) EXPECT_EQ(faults[w], "") << waits[w].name << ", " << strsignal(sig);
    }
}

// A trace written into a pipe that nobody reads: the write the signal interrupts is a lost
// write, told in one line, with status 3.
TEST(SignalEnd, ASignalEndsATraceWriteIntoAFullPipeAsALoss) {
    for (const int sig : kEndSignals) {
        const ScratchFolder scratch("signal-pipe");
        const auto& dir = scratch.path;
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const int room = fcntl(pipe[1], F_SETPIPE_SZ, 4096);
        ASSERT_GT(room, 0);
        writeFile(dir / "keys", "500 space\n30000\n");
        const std::string trace = "/dev/fd/" + std::to_string(pipe[1]);
        Child program({.argv = {programPath("sawscene")},
                       .env = offscreen({{"CONSOLE_KEYS", (dir / "keys").string()}, {"CONSOLE_TRACE", trace}}),
                       .err = (dir / "stderr").string(), .keepFd = pipe[1], .limitSeconds = kWatchedProgramLimitSeconds});
        close(pipe[1]);
        EXPECT_TRUE(waitFor([&] {
            int queued = 0;
            return ioctl(pipe[0], FIONREAD, &queued) == 0 && queued > room - 512;
        })) << "the pipe never filled";
        std::this_thread::sleep_for(200ms);  // blocked in the write by now
        kill(program.pid(), sig);
        EXPECT_TRUE(program.waitEnd(kWaitLimit)) << strsignal(sig) << ": still running";
        EXPECT_TRUE(program.exitedWith(3)) << strsignal(sig) << ": " << program.how();
        EXPECT_EQ(readFile(dir / "stderr"), "sawscene: CONSOLE_TRACE: cannot write " + trace + ": Interrupted system call\n")
            << strsignal(sig);
        close(pipe[0]);
    }
}

// Text for standard output that goes into a pipe nobody reads (here full before the
// program starts): the signal ends the write, and the text is lost as it would be in a
// closed pipe, with status 0.
TEST(SignalEnd, ASignalEndsATextWriteIntoAFullPipe) {
    for (const int sig : kEndSignals) {
        const ScratchFolder scratch("signal-text");
        const auto& dir = scratch.path;
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
        const std::string fill(4096, 'x');
        while (write(pipe[1], fill.data(), fill.size()) > 0) {
        }
        fcntl(pipe[1], F_SETFL, 0);
        // The break writes its text at 100 ms, into the full pipe.
        writeFile(dir / "keys", "100 break\n30000\n");
        const std::string out = "exec \"$0\" >&" + std::to_string(pipe[1]);
        Child organ({.argv = {"/bin/sh", "-c", out, programPath("keyorgan")},
                     .env = offscreen({{"CONSOLE_KEYS", (dir / "keys").string()}, {"CONSOLE_TRACE", (dir / "trace").string()}}),
                     .keepFd = pipe[1], .limitSeconds = kWatchedProgramLimitSeconds});
        close(pipe[1]);
        EXPECT_TRUE(waitFor([&] {
            const auto text = eventsOf(traceSoFar(dir / "trace"), "text");
            return !text.empty() || !organ.running();
        })) << "no break";
        std::this_thread::sleep_for(200ms);  // blocked in the write by now
        EXPECT_TRUE(organ.running()) << strsignal(sig) << ": " << organ.how();
        kill(organ.pid(), sig);
        EXPECT_TRUE(organ.waitEnd(kWaitLimit)) << strsignal(sig) << ": still running";
        EXPECT_TRUE(organ.exitedWith(0)) << strsignal(sig) << ": " << organ.how();
        EXPECT_EQ(eventsOf(traceSoFar(dir / "trace"), "exit").size(), 1u) << strsignal(sig);
        close(pipe[0]);
    }
}

// A key script is read whole before the start, so one without an end (a device, a stream
// that goes on) or a file too large is refused in one line with status 2, soon and in
// bounded memory; one of exactly the bound is read.
TEST(KeyScriptLimit, AKeyScriptWithoutAnEndIsRefused) {
    const ScratchFolder scratch("long-keys");
    const auto& dir = scratch.path;
    const std::string bound = std::to_string(8 << 20);
    // Lines of blanks and a comment, then the end at 100 ms: at the bound exactly, and over it.
    std::string script(1023, ' ');
    script += "\n";
    std::string full;
    while (full.size() + script.size() <= (8u << 20) - 4) full += script;
    full += std::string((8u << 20) - 4 - full.size(), '#') + "\n\n\n\n";
    full.replace(0, 5, "100  ");
    ASSERT_EQ(full.size(), 8u << 20);
    writeFile(dir / "at-bound", full);
    writeFile(dir / "over-bound", full + "\n");
    // A file that says it is large without holding anything: its size alone refuses it.
    { std::ofstream(dir / "sparse"); }
    std::filesystem::resize_file(dir / "sparse", std::uintmax_t{1} << 40);
    ASSERT_EQ(mkfifo((dir / "stream").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        bool refused;
    } cases[] = {
        {"/dev/zero", "/dev/zero", true},
        {"/dev/urandom", "/dev/urandom", true},
        {"a file one byte over the bound", (dir / "over-bound").string(), true},
        {"a file of a terabyte", (dir / "sparse").string(), true},
        {"a FIFO that goes on", (dir / "stream").string(), true},
        {"a file of the bound exactly", (dir / "at-bound").string(), false},
    };
    for (const auto& c : cases) {
        // The FIFO's writer writes until the program stops reading.
        std::atomic<bool> writing = std::string(c.name).find("FIFO") != std::string::npos;
        std::thread writer;
        if (writing)
            writer = std::thread([&] {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);  // EPIPE, not death, once the reader goes
                const int fd = open(c.path.c_str(), O_WRONLY);
                const std::string lines(65536, '\n');
                while (fd >= 0 && write(fd, lines.data(), lines.size()) > 0) {
                }
                if (fd >= 0) close(fd);
            });
        const ScratchFolder run("long-keys-run");
        RunningProgram program(programPath("keyorgan"), offscreen({{"CONSOLE_KEYS", c.path}}), run.path);
        const bool ended = program.waitEnd(kWaitLimit);
        if (!ended) program.stop(SIGKILL);
        if (writer.joinable()) writer.join();
        ASSERT_TRUE(ended) << c.name << ": still reading";
        if (c.refused) {
            EXPECT_TRUE(program.exitedWith(2)) << c.name << ": " << program.how();
            EXPECT_EQ(program.err(), "keyorgan: CONSOLE_KEYS: " + c.path + ": a key script is at most 8 MiB\n") << c.name;
            // The sanitizer builds start at about 100 MiB; a script read without a bound grows by
            // hundreds of megabytes a second.
            EXPECT_LT(program.peakRssKb(), 256 * 1024) << c.name;
        } else {
            EXPECT_TRUE(program.exitedWith(0)) << c.name << ": " << program.how() << " " << program.err();
            EXPECT_EQ(exitHow(program.trace()), "input") << c.name;
        }
    }
}

// A file size limit (ulimit -f) is a full disk: the program is not killed by SIGXFSZ but
// told of each output it could not write, with status 3, and every file it leaves is
// valid: the WAV's header matches its data, the trace and the key log end with a whole
// line, the recording ends with its last chunk, and no shot is half a picture.
TEST(FileSizeLimit, AFileSizeLimitIsAFullDisk) {
    const ScratchFolder scratch("size-limit");
    const auto& dir = scratch.path;
    std::filesystem::create_directories(dir / "shots");
    writeFile(dir / "keys", "100 space\n20000 space\n21000\n");
    std::map<std::string, std::string> env = offscreen({{"CONSOLE_KEYS", (dir / "keys").string()},
                                                        {"CONSOLE_AUDIO", "wav:" + (dir / "a.wav").string()},
                                                        {"CONSOLE_TRACE", (dir / "t.jsonl").string()},
                                                        {"CONSOLE_KEYLOG", (dir / "k.keys").string()},
                                                        {"CONSOLE_RECORD", (dir / "r.png").string()},
                                                        {"CONSOLE_SHOTS", (dir / "shots").string()}});
    // 40 KiB (the shell counts blocks of 512 bytes); SIGXFSZ as the shell leaves it.
    Child program({.argv = {"/bin/sh", "-c", "ulimit -f 80 && exec \"$0\"", programPath("sawscene")}, .env = env,
                   .err = (dir / "stderr").string(), .limitSeconds = kProgramLimitSeconds});
    ASSERT_TRUE(program.waitEnd(std::chrono::seconds(kProgramLimitSeconds + 10)));
    const std::string err = readFile(dir / "stderr");
    EXPECT_TRUE(program.exitedWith(3)) << program.how() << " " << err;
    ASSERT_FALSE(err.empty());
    for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = err.substr(at, end - at);
        EXPECT_EQ(line.rfind("sawscene: CONSOLE_", 0), 0u) << line;
        EXPECT_NE(line.find(": cannot write "), std::string::npos) << line;
        EXPECT_NE(line.find(": File too large"), std::string::npos) << line;
    }
    EXPECT_EQ(wavFault(dir / "a.wav"), "");
    EXPECT_EQ(linesFault(dir / "t.jsonl", true), "");
    EXPECT_EQ(linesFault(dir / "k.keys", false), "");
    const std::string record = readFile(dir / "r.png");
    if (!record.empty()) {
        EXPECT_EQ(record.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
        EXPECT_TRUE(record.size() >= 20 && record.compare(record.size() - 8, 4, "IEND") == 0) << "the recording is cut";
    }
    for (const auto& shot : std::filesystem::directory_iterator(dir / "shots")) {
        std::vector<std::uint32_t> rgb;
        int width = 0, height = 0;
        EXPECT_TRUE(readPng(shot.path().string(), rgb, width, height)) << shot.path() << " is no picture";
    }
}

// A run on the real clock with no key script, terminal or window and standard input that
// is no redirect (/dev/null is a device) can never get a key: it ends at its first poll,
// in one line, as on the virtual clock; redirected input is still a source of keys.
TEST(NoKeySource, ARunThatNoKeyCanReachEndsAtItsFirstPoll) {
    const ScratchFolder scratch("no-keys");
    const auto& dir = scratch.path;
    writeFile(dir / "typed", "10");
    for (const auto& [input, how] : {std::pair{std::string("/dev/null"), "input"}, {(dir / "typed").string(), "end"}}) {
        const ScratchFolder run("no-keys-run");
        RunningProgram program(programPath("keyorgan"), {{"CONSOLE_CLOCK", "real"}, {"CONSOLE_AUDIO", "none"}}, run.path,
                               input);
        const bool ended = program.waitEnd(kWaitLimit);
        if (!ended) program.stop();
        ASSERT_TRUE(ended) << input << ": still waiting for a key";
        EXPECT_TRUE(program.exitedWith(0)) << input << ": " << program.how();
        EXPECT_EQ(exitHow(program.trace()), how) << input;
        const bool told = program.err().find("no key can ever come") != std::string::npos;
        EXPECT_EQ(told, std::string(how) == "input") << input << ": " << program.err();
    }
}

// A program started with standard descriptors closed: the run's own files (the wake pipe
// of its signals, the trace) do not take their numbers, so the wake pipe is not read as
// redirected input and the trace gets no stray text: keyorgan on virtual time with no key
// source ends at its first poll with a whole trace.
TEST(ClosedDescriptors, ClosedStandardDescriptorsAreNotTakenByTheRunsFiles) {
    for (const char* closing : {"<&-", "<&- >&- 2>&-", ">&- 2>&-"}) {
        const ScratchFolder scratch("closed-fds");
        const auto& dir = scratch.path;
        Child program({.argv = {"/bin/sh", "-c", std::string("exec \"$0\" ") + closing, programPath("keyorgan")},
                       .env = offscreen({{"CONSOLE_TRACE", (dir / "t.jsonl").string()}}),
                       .limitSeconds = kWatchedProgramLimitSeconds});
        const bool ended = program.waitEnd(kWaitLimit);
        if (!ended) program.stop(SIGKILL);
        ASSERT_TRUE(ended) << closing << ": still running";
        EXPECT_TRUE(program.exitedWith(0)) << closing << ": " << program.how();
        EXPECT_EQ(linesFault(dir / "t.jsonl", true), "") << closing;
        EXPECT_EQ(exitHow(readTrace(dir / "t.jsonl")), "input") << closing;
    }
}

}  // namespace
}  // namespace console::testing
