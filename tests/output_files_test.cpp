// The output files a run is asked for, checked before anything starts: a start refused for
// any setting leaves every existing file as it was; two settings that name one file (or an
// output that names the key script) are refused; an output that cannot be written is
// refused the same way whichever setting names it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/platform/offscreen/null_speaker.h"
#include "console_harness.h"
#include "program_runner.h"

namespace console::testing {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> offscreen(const std::map<std::string, std::string>& more = {}) {
    std::map<std::string, std::string> env = {
        {"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}};
    for (const auto& [k, v] : more) env[k] = v;
    return env;
}

// Everything in a folder, by name: a file's bytes, a link's target, a folder's mark.
void addContents(const fs::path& dir, const fs::path& top, std::map<std::string, std::string>& all) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(top).string();
        const fs::file_status status = fs::symlink_status(entry.path());
        if (fs::is_symlink(status)) {
            all[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            all[name] = "folder";
            addContents(entry.path(), top, all);
        } else {
            all[name] = readFile(entry.path().string());
        }
    }
}

std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> all;
    addContents(dir, dir, all);
    return all;
}

// Whether the output is the one line that starts with `message`.
bool isOneLine(const std::string& output, const std::string& message) {
    return output.rfind(message, 0) == 0 && output.find('\n') == output.size() - 1;
}

// Every output that already exists, with the key script and a shot, and a start refused for
// one bad setting: exit status 2, one line, and not a byte changed or added in the folder.
TEST(OutputFiles, ARefusedStartLeavesEveryFileAsItWas) {
    const ScratchFolder scratch("refused");
    const fs::path& dir = scratch.path;
    fs::create_directories(dir / "shots");
    writeFile(dir / "precious.wav", "RIFF and a whole recital");
    writeFile(dir / "precious.jsonl", "{\"t\":0,\"ev\":\"start\"}\n");
    writeFile(dir / "precious.keylog", "100 1\n");
    writeFile(dir / "precious.png", "\x89PNG a recording");
    writeFile(dir / "shots" / "0001.png", "\x89PNG a shot");
    writeFile(dir / "good.keys", "100 1\n200 0\n");
    writeFile(dir / "bad.keys", "100 1\n200 nosuchkey\n");
    const auto before = contents(dir);
    const std::map<std::string, std::string> outputs = {
        {"CONSOLE_AUDIO", "wav:" + (dir / "precious.wav").string()}, {"CONSOLE_TRACE", (dir / "precious.jsonl").string()},
        {"CONSOLE_KEYLOG", (dir / "precious.keylog").string()},     {"CONSOLE_RECORD", (dir / "precious.png").string()},
        {"CONSOLE_SHOTS", (dir / "shots").string()},                {"CONSOLE_KEYS", (dir / "good.keys").string()}};
    const std::pair<std::string, std::string> refusals[] = {
        {"CONSOLE_DOS_VERSION", "bogus"},
        {"CONSOLE_KEYS", (dir / "missing.keys").string()},
        {"CONSOLE_KEYS", (dir / "bad.keys").string()},
        {"CONSOLE_KEYS", (dir / "shots").string()},
        {"CONSOLE_RECORD", (dir / "x.gif").string()},
        {"CONSOLE_VIDEO", "bogus"},
        {"CONSOLE_CLOCK", "sundial"},
        {"CONSOLE_SPEED", "fast"},
        {"CONSOLE_SPEED", "max"},
        {"CONSOLE_AUDIO", "mp3:x"},
        {"CONSOLE_TRACE", (dir / "gone" / "t.jsonl").string()},
        {"CONSOLE_SHOTS", (dir / "gone").string()},
        {"CONSOLE_KEYLOG", (dir / "good.keys").string()},
    };
    for (const char* program : {"keyorgan", "tunebox"}) {
        for (const auto& [variable, value] : refusals) {
            auto env = offscreen(outputs);
            env[variable] = value;
            const ProcessResult run = runProcess(programPath(program), env);
            const std::string what = std::string(program) + " " + variable + "=" + value;
            EXPECT_EQ(run.exitCode, 2) << what << ": " << run.output;
            EXPECT_TRUE(isOneLine(run.output, std::string(program) + ": ")) << what << ": " << run.output;
            EXPECT_EQ(contents(dir), before) << what;
        }
    }
    // The same settings without a fault run and write every file: the refusals above are
    // the settings', not the files'.
    const ProcessResult run = runProcess(programPath("keyorgan"), offscreen(outputs));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(readFile(dir / "precious.keylog"), before.at("precious.keylog"));
    EXPECT_EQ(readWav(dir / "precious.wav").rate, 48000);
}

// Any two of the WAV, the recording, the trace, the key log, a shot and the key script that
// are one file, however the paths reach it, are refused with one line naming both settings,
// and no file is touched; a character device may take several outputs.
TEST(OutputFiles, TwoSettingsNamingOneFileAreRefused) {
    const ScratchFolder scratch("same-file");
    const fs::path& dir = scratch.path;
    auto in = [&](const std::string& name) { return (dir / name).string(); };
    fs::create_directories(dir / "shots");
    writeFile(dir / "a.jsonl", "{\"t\":0}\n");
    writeFile(dir / "same.png", "\x89PNG kept");
    writeFile(dir / "mine.keys", "100 1\n200 0\n");
    fs::create_symlink("a.jsonl", dir / "link");
    fs::create_hard_link(dir / "a.jsonl", dir / "hard");
    fs::create_symlink("new.jsonl", dir / "dangling");
    const auto before = contents(dir);
    struct Case {
        std::map<std::string, std::string> env;
        std::string message;  // "" for a run that is allowed
    } cases[] = {
        {{{"CONSOLE_TRACE", in("x.jsonl")}, {"CONSOLE_KEYLOG", in("x.jsonl")}},
         "CONSOLE_KEYLOG=" + in("x.jsonl") + ": the same file as CONSOLE_TRACE=" + in("x.jsonl")},
        {{{"CONSOLE_AUDIO", "wav:" + in("same.png")}, {"CONSOLE_RECORD", in("same.png")}},
         "CONSOLE_RECORD=" + in("same.png") + ": the same file as CONSOLE_AUDIO=wav:" + in("same.png")},
        {{{"CONSOLE_AUDIO", "wav:" + in("x")}, {"CONSOLE_TRACE", in("x")}},
         "CONSOLE_TRACE=" + in("x") + ": the same file as CONSOLE_AUDIO=wav:" + in("x")},
        {{{"CONSOLE_RECORD", in("shots/0001.png")}, {"CONSOLE_SHOTS", in("shots")}},
         "CONSOLE_RECORD=" + in("shots/0001.png") + ": one of the shots in CONSOLE_SHOTS=" + in("shots")},
        {{{"CONSOLE_TRACE", in("shots/../shots/0012.png")}, {"CONSOLE_SHOTS", in("./shots")}},
         "CONSOLE_TRACE=" + in("shots/../shots/0012.png") + ": one of the shots in CONSOLE_SHOTS=" + in("./shots")},
        {{{"CONSOLE_KEYS", in("mine.keys")}, {"CONSOLE_TRACE", in("mine.keys")}},
         "CONSOLE_TRACE=" + in("mine.keys") + ": the key script itself, CONSOLE_KEYS=" + in("mine.keys")},
        {{{"CONSOLE_KEYS", in("mine.keys")}, {"CONSOLE_AUDIO", "wav:" + in("mine.keys")}},
         "CONSOLE_AUDIO=wav:" + in("mine.keys") + ": the key script itself, CONSOLE_KEYS=" + in("mine.keys")},
        {{{"CONSOLE_KEYS", in("mine.keys")}, {"CONSOLE_KEYLOG", in("shots/../mine.keys")}},
         "CONSOLE_KEYLOG=" + in("shots/../mine.keys") + ": the key script itself"},
        {{{"CONSOLE_TRACE", in("a.jsonl")}, {"CONSOLE_KEYLOG", in("link")}},
         "CONSOLE_KEYLOG=" + in("link") + ": the same file as CONSOLE_TRACE=" + in("a.jsonl")},
        {{{"CONSOLE_TRACE", in("a.jsonl")}, {"CONSOLE_RECORD", in("hard")}},
         "CONSOLE_TRACE=" + in("a.jsonl") + ": the same file as CONSOLE_RECORD=" + in("hard")},
        {{{"CONSOLE_TRACE", in("new.jsonl")}, {"CONSOLE_KEYLOG", in("dangling")}},
         "CONSOLE_KEYLOG=" + in("dangling") + ": the same file as CONSOLE_TRACE=" + in("new.jsonl")},
        // Standard output and error are one file here.
        {{{"CONSOLE_TRACE", "/dev/stdout"}, {"CONSOLE_KEYLOG", "/dev/stderr"}},
         "CONSOLE_KEYLOG=/dev/stderr: the same file as CONSOLE_TRACE=/dev/stdout"},
        {{{"CONSOLE_TRACE", "/dev/null"}, {"CONSOLE_KEYLOG", "/dev/null"}, {"CONSOLE_AUDIO", "wav:/dev/null"}}, ""},
        {{{"CONSOLE_RECORD", in("shots/r.png")}, {"CONSOLE_SHOTS", in("shots")}, {"CONSOLE_KEYS", in("mine.keys")}}, ""},
    };
    for (const auto& c : cases) {
        const ProcessResult run = runProcess(programPath("tunebox"), offscreen(c.env));
        if (c.message.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            fs::remove(dir / "shots" / "r.png");
            continue;
        }
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_TRUE(isOneLine(run.output, "tunebox: " + c.message)) << c.message << "\n" << run.output;
        EXPECT_EQ(contents(dir), before) << c.message;
    }
    EXPECT_EQ(contents(dir), before);
}

// A file the run could not write, for the trace, the recording, the key log and the WAV
// alike: the same one line and exit status 2 before the start, not a loss found later.
TEST(OutputFiles, EveryOutputIsCheckedAlikeBeforeTheStart) {
    const ScratchFolder scratch("unwritable");
    const fs::path& dir = scratch.path;
    auto in = [&](const std::string& name) { return (dir / name).string(); };
    // The read-only file must be so for the program, which root is not held back by: as
    // root the program runs as nobody, who may look into the folder.
    const bool root = geteuid() == 0;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    fs::create_directories(dir / "folder.png");
    fs::create_symlink(in("gone/x.png"), dir / "dangling.png");
    fs::create_symlink("loop2.png", dir / "loop1.png");
    fs::create_symlink("loop1.png", dir / "loop2.png");
    writeFile(dir / "read-only.png", "kept");
    fs::permissions(dir / "read-only.png", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct Case {
        std::string file;
        std::string reason;
        bool asNobody = false;
    } cases[] = {
        {in("dangling.png"), "a link to " + in("gone/x.png") + ": the folder " + in("gone") + " does not exist"},
        {in("loop1.png"), "Too many levels of symbolic links"},
        {in("folder.png"), "is a folder"},
        {in("gone/x.png"), "the folder " + in("gone") + " does not exist"},
        {in("read-only.png"), "Permission denied", root},
    };
    const auto before = contents(dir);
    for (const auto& c : cases) {
        if (c.asNobody && !fs::exists("/usr/bin/setpriv")) {
            ADD_FAILURE() << "running as root, setpriv is needed to run as nobody";
            continue;
        }
        for (const char* variable : {"CONSOLE_TRACE", "CONSOLE_RECORD", "CONSOLE_KEYLOG", "CONSOLE_AUDIO"}) {
            const std::string value = std::string(variable) == "CONSOLE_AUDIO" ? "wav:" + c.file : c.file;
            std::vector<std::string> argv = {programPath("tunebox")};
            if (c.asNobody) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
            const std::string output = (dir / "output").string();
            int exitCode = -1;
            {
                Child child({.argv = argv, .env = offscreen({{variable, value}}), .out = output, .err = output,
                             .limitSeconds = kProgramLimitSeconds});
                child.waitEnd(std::chrono::seconds(kProgramLimitSeconds + 10));
                exitCode = child.exitCode();
            }
            const std::string said = readFile(output);
            fs::remove(output);
            EXPECT_EQ(exitCode, 2) << variable << "=" << value << ": " << said;
            EXPECT_EQ(said, "tunebox: " + std::string(variable) + "=" + value + ": " + c.reason + "\n");
            EXPECT_EQ(contents(dir), before) << variable << "=" << value;
        }
    }
    // An existing file that may be written, in a folder that may not be, is good.
    std::vector<std::string> argv = {programPath("tunebox")};
    if (root) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    Child child({.argv = argv, .env = offscreen({{"CONSOLE_TRACE", "/dev/null"}, {"CONSOLE_AUDIO", "wav:/dev/null"}}),
                 .limitSeconds = kProgramLimitSeconds});
    child.waitEnd(std::chrono::seconds(kProgramLimitSeconds + 10));
    EXPECT_EQ(child.exitCode(), 0) << child.how();
}

// The run asks its files for every shot and for the recording, whatever backend makes them:
// a shot the files refuse is a lost output, told once, with the exit status 3.
TEST(OutputFiles, ShotsAndTheRecordingAreMadeByTheRunsFiles) {
    struct Asked {
        std::vector<std::string> shots;
        std::string recording;
        int shows = 0, ticks = 0, closes = 0;
    } asked;
    struct Recording : platform::Recording {
        Asked& asked;
        explicit Recording(Asked& a) : asked(a) {}
        void show(Clocks, const std::uint8_t*, Area) override { ++asked.shows; }
        void tick(Clocks) override { ++asked.ticks; }
        bool close(Clocks) override { return ++asked.closes, true; }
    };
    struct Files : platform::Files {
        Asked& asked;
        explicit Files(Asked& a) : asked(a) {}
        bool check(platform::OutputFiles&, std::string&) override { return true; }
        std::unique_ptr<KeyScript> keyScript(const std::string&, std::string&) override { return nullptr; }
        bool writeShot(const std::string& path, const std::uint8_t*, std::string& why) override {
            asked.shots.push_back(path);
            return asked.shots.size() != 2 || (why = "the disk is full", false);
        }
        std::unique_ptr<platform::Recording> record(const std::string& path, platform::LossReport, std::string&) override {
            asked.recording = path;
            return std::make_unique<Recording>(asked);
        }
    };
    console::Setup setup;
    setup.platform.clock = std::make_unique<platform::VirtualClock>();
    setup.platform.speaker = std::make_unique<platform::NullSpeaker>();
    setup.platform.text = std::make_unique<CapturedText>();
    setup.platform.files = std::make_unique<Files>(asked);
    setup.platform.makeDisplay = [] { return std::make_unique<platform::OffscreenDisplay>(); };
    setup.shotsDir = "shots";
    setup.recordPath = "run.png";
    int status = -1;
    {
        Console console({"sawscene"}, std::move(setup));
        status = console.run([] {
            setMode(12);
            drawLine({0, 0}, {639, 479}, 15);
            clearScreen();
            drawLine({0, 479}, {639, 0}, 14);
            clearScreen();
        });
    }
    EXPECT_EQ(status, Console::kOutputLost);
    EXPECT_EQ(asked.shots, (std::vector<std::string>{"shots/0001.png", "shots/0002.png", "shots/0003.png"}));
    EXPECT_EQ(asked.recording, "run.png");
    EXPECT_GE(asked.shows, 3);
    EXPECT_EQ(asked.closes, 1);
}

}  // namespace
}  // namespace console::testing
