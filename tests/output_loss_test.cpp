// Output files that cannot be written or whose writer is killed: a full disk (a file size
// limit stands in for it: every write past it fails with EFBIG) is told in one line that
// names the setting, the file and the reason, the exit status is 3, and what was written
// stays a valid file; a run killed with SIGKILL leaves files that can be read.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_runner.h"

namespace console::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::string;

std::uint32_t little32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}
std::uint32_t big32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}

// Each check says what is wrong with a file, or "".
std::string wavFault(const Bytes& b) {
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return "no WAV header";
    const std::uint32_t data = little32(b, 40);
    if (data % 2 != 0) return "half a sample";
    if (little32(b, 4) != data + 36) return "RIFF size " + std::to_string(little32(b, 4)) + " for data " + std::to_string(data);
    if (data > b.size() - 44) return "header claims " + std::to_string(data) + " bytes, file has " + std::to_string(b.size() - 44);
    return "";
}

std::string traceFault(const Bytes& b) {
    if (b.empty()) return "";
    if (b.back() != '\n') return "the last line is cut";
    std::size_t at = 0;
    for (std::size_t end; (end = b.find('\n', at)) != Bytes::npos; at = end + 1) {
        if (!Json::accept(b.substr(at, end - at))) return "not JSON: " + b.substr(at, end - at);
    }
    return "";
}

// Signature, whole chunks with good CRCs, IEND last, and acTL's count of the frames present.
std::string apngFault(const Bytes& b) {
    if (b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "no PNG signature";
    std::uint32_t declared = 0, frames = 0;
    bool image = false;
    for (std::size_t at = 8; at < b.size();) {
        if (b.size() - at < 12 || big32(b, at) > b.size() - at - 12) return "a chunk cut at " + std::to_string(at);
        const std::uint32_t length = big32(b, at);
        const std::string type = b.substr(at + 4, 4);
        const auto* bytes = reinterpret_cast<const Bytef*>(b.data() + at + 4);
        if (crc32(0, bytes, length + 4) != big32(b, at + 8 + length)) return type + " has a bad CRC";
        if (type == "acTL") declared = big32(b, at + 8);
        if (type == "fcTL") ++frames;
        if (type == "IDAT") image = true;
        at += 12 + length;
        if (type == "IEND") return at == b.size() ? (!image ? "no image" : declared != frames ? "acTL says " + std::to_string(declared) + " frames, " + std::to_string(frames) + " are there" : "") : "bytes after IEND";
    }
    return "no IEND";
}

std::string shotsFault(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::vector<std::uint32_t> rgb;
        int width = 0, height = 0;
        if (!readPng(entry.path().string(), rgb, width, height)) return entry.path().filename().string() + " is no picture";
    }
    return "";
}

// One output of a run, with the settings that make it and a check of what it left.
struct Output {
    const char* name;
    const char* variable;
    const char* program;
    const char* keys;
    std::function<std::string(const std::filesystem::path& dir)> value;  // the setting, files in `dir`
    std::string file;                                                     // the file it writes, in `dir`
    std::function<std::string(const std::filesystem::path& dir)> fault;
};

void PrintTo(const Output& o, std::ostream* out) { *out << o.name; }

std::string faultOfFile(const std::filesystem::path& path, std::string (*check)(const Bytes&)) {
    if (!std::filesystem::exists(path)) return "no file";
    return check(readFile(path));
}

// The saw scene for a few seconds: it draws, records and traces a good deal.
constexpr const char* kSawKeys = "500 space\n3000 space\n3100\n";

const std::vector<Output>& outputs() {
    static const std::vector<Output> all = {
        {"WAV", "CONSOLE_AUDIO", "tunebox", "", [](const auto& d) { return "wav:" + (d / "t.wav").string(); }, "t.wav",
         [](const auto& d) { return faultOfFile(d / "t.wav", wavFault); }},
        {"trace", "CONSOLE_TRACE", "sawscene", kSawKeys, [](const auto& d) { return (d / "t.jsonl").string(); }, "t.jsonl",
         [](const auto& d) { return faultOfFile(d / "t.jsonl", traceFault); }},
        {"APNG", "CONSOLE_RECORD", "sawscene", kSawKeys, [](const auto& d) { return (d / "r.png").string(); }, "r.png",
         [](const auto& d) { return faultOfFile(d / "r.png", apngFault); }},
        {"shots", "CONSOLE_SHOTS", "sawscene", kSawKeys, [](const auto& d) { return (d / "shots").string(); }, "shots/",
         [](const auto& d) { return shotsFault(d / "shots"); }},
    };
    return all;
}

// Runs the program through a shell that limits the size of every file it writes to
// `limitBytes` (in 512-byte blocks) and ignores SIGXFSZ, so that writes past the limit fail
// with EFBIG.
struct LimitedRun {
    int exitCode = -1;
    std::string err;
};
LimitedRun runLimited(const Output& o, const std::filesystem::path& dir, int limitBytes,
                      std::map<std::string, std::string> env) {
    if (*o.keys) {
        writeFile(dir / "keys", o.keys);
        env["CONSOLE_KEYS"] = (dir / "keys").string();
    }
    env[o.variable] = o.value(dir);
    const std::string script = "ulimit -f " + std::to_string(limitBytes / 512) + " && trap '' XFSZ && exec \"$0\"";
    Child child({.argv = {"/bin/sh", "-c", script, programPath(o.program)}, .env = env,
                 .out = (dir / "stdout").string(), .err = (dir / "stderr").string(), .limitSeconds = kProgramLimitSeconds});
    child.waitEnd(std::chrono::seconds(kProgramLimitSeconds + 10));
    return {child.exitCode(), readFile((dir / "stderr").string())};
}

class OutputLoss : public ::testing::TestWithParam<Output> {};

TEST_P(OutputLoss, AFullDiskIsToldOnceAndLeavesAValidFile) {
    const Output& o = GetParam();
    const ScratchFolder scratch("loss");
    const auto& dir = scratch.path;
    std::filesystem::create_directories(dir / "shots");
    // Shots are some kilobytes each, the others grow well past 16 KiB.
    const int limitKb = std::string(o.variable) == "CONSOLE_SHOTS" ? 2 : 16;
    const LimitedRun run = runLimited(o, dir, limitKb * 1024,
                                      {{"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const std::string expected = std::string(o.program) + ": " + o.variable + ": cannot write " + (dir / o.file).string();
    EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(o.fault(dir), "");
}

// Without a limit the same runs write their files whole and end with 0: the checks above
// do not fail on good files, and good runs are not reported.
TEST_P(OutputLoss, AnUnhinderedRunWritesAValidFileAndExitsZero) {
    const Output& o = GetParam();
    const ScratchFolder scratch("loss");
    const auto& dir = scratch.path;
    std::filesystem::create_directories(dir / "shots");
    const LimitedRun run = runLimited(o, dir, 1 << 30,
                                      {{"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(o.fault(dir), "");
}

// A recording that fails at any point, from its first bytes to its last frames, is a whole
// picture up to its last complete state or, before it has one, no file at all; the loss is
// told in the one line whichever it is.
TEST(RecordingLoss, AFailedRecordingIsAWholePictureOrNone) {
    const Output& o = outputs()[2];
    bool kept = false, removed = false;
    for (const int limitBytes : {512, 1024, 1536, 2048, 4096, 6144, 8192, 12288, 16384, 20480, 24576}) {
        const ScratchFolder scratch("record-loss");
        const auto& dir = scratch.path;
        const LimitedRun run = runLimited(o, dir, limitBytes,
                                          {{"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}});
        EXPECT_EQ(run.exitCode, 3) << limitBytes << ": " << run.err;
        EXPECT_EQ(run.err, "sawscene: CONSOLE_RECORD: cannot write " + (dir / o.file).string() + ": File too large\n")
            << limitBytes;
        if (std::filesystem::exists(dir / o.file)) {
            kept = true;
            EXPECT_EQ(o.fault(dir), "") << limitBytes;
        } else {
            removed = true;
        }
    }
    // The limits reach from within the first complete state to past it.
    EXPECT_TRUE(kept);
    EXPECT_TRUE(removed);
}

// A run on the real clock killed after 2.5 s: the sizes and end markers were brought up to
// date at most a second before, so the file reads up to then.
class OutputAfterKill : public ::testing::TestWithParam<Output> {};

TEST_P(OutputAfterKill, AKilledRunLeavesAReadableFile) {
    const Output& o = GetParam();
    const ScratchFolder scratch("loss");
    const auto& dir = scratch.path;
    std::map<std::string, std::string> env{{"CONSOLE_CLOCK", "real"}, {"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}};
    if (*o.keys) {
        writeFile(dir / "keys", "500 space\n60000\n");
        env["CONSOLE_KEYS"] = (dir / "keys").string();
    }
    env[o.variable] = o.value(dir);
    Child child({.argv = {programPath(o.program)}, .env = env, .limitSeconds = kProgramLimitSeconds});
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(child.running()) << child.how();
    child.stop(SIGKILL);
    EXPECT_EQ(o.fault(dir), "");
    if (std::string(o.name) == "WAV") {
        const Bytes wav = readFile((dir / o.file).string());
        ASSERT_GE(wav.size(), 44u);
        // At least the first half second of sound is in the header's count.
        EXPECT_GE(little32(wav, 40), 48000u);
    }
}

std::string nameOf(const ::testing::TestParamInfo<Output>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Outputs, OutputLoss, ::testing::ValuesIn(outputs()), nameOf);
// Shots are not among them: each is a whole file, written at once.
INSTANTIATE_TEST_SUITE_P(Outputs, OutputAfterKill,
                         ::testing::Values(outputs()[0], outputs()[1], outputs()[2]), nameOf);

}  // namespace
}  // namespace console::testing
