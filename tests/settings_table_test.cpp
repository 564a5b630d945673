// The table of CONSOLE_* settings and the lists made apart from it: the --help text and the
// page's script, which refuses a name it does not list; and the page's files: none.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/control/command_line.h"
#include "console/platform/offscreen/key_script.h"
#include "console/platform/web/backends.h"
#include "console/setup/environment.h"

namespace console::testing {
namespace {

std::string helpText() {
    const About about{"tunebox", "plays a tune", "  0  ends\n"};
    char name[] = "tunebox", help[] = "--help";
    char* argv[] = {name, help};
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    answerCommandLine(about, 2, argv, out, stderr);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// The quoted names of page.js's list of the settings it passes on.
std::set<std::string> pageSettingNames() {
    std::ifstream file(std::string(TEST_DATA_DIR) + "/../../console/platform/web/page/page.js");
    const std::string script{std::istreambuf_iterator<char>(file), {}};
    const auto from = script.find("const names = [");
    const auto to = script.find("];", from);
    std::set<std::string> names;
    if (from == std::string::npos || to == std::string::npos) return names;
    for (auto at = script.find('\'', from); at < to; at = script.find('\'', at + 1)) {
        const auto end = script.find('\'', at + 1);
        names.insert(script.substr(at + 1, end - at - 1));
        at = end;
    }
    return names;
}

TEST(SettingsTable, TheHelpAndThePageNameEverySettingRead) {
    const std::string help = helpText();
    std::set<std::string> read;
    for (const char* name : settingNames()) {
        read.insert(name);
        EXPECT_NE(help.find(std::string("  ") + name + "="), std::string::npos) << name << " is not in --help";
    }
    EXPECT_EQ(read.size(), settingNames().size()) << "a setting read twice";
    EXPECT_EQ(pageSettingNames(), read) << "page.js passes on other settings than the program reads";
}

// The page writes no files: what each output setting may be there, and the line a refusal
// gives; a key script is the setting's own text; the key log's lines go to the page.
TEST(SettingsTable, ThePageRefusesEveryOutputFile) {
    auto wanted = [](const char* trace, const char* shots, const char* keyLog, const char* record) {
        platform::OutputFiles files;
        files.trace = trace, files.shots = shots, files.keyLog = keyLog, files.record = record;
        return files;
    };
    struct Case {
        platform::OutputFiles files;
        const char* line;   // "" when accepted
        const char* trace;  // where the trace then goes
    } cases[] = {
        {wanted("console", "", "", ""), "", "/dev/stdout"},
        {wanted("t.jsonl", "", "", ""), "CONSOLE_TRACE=t.jsonl: console (the page writes no files)", ""},
        {wanted("", "canvas", "", ""), "", ""},
        {wanted("", "shots", "", ""), "CONSOLE_SHOTS=shots: canvas (the page writes no files)", ""},
        {wanted("", "", "log.keys", ""), "", ""},
        {wanted("", "", "", "r.png"),
         "CONSOLE_RECORD=r.png: recordings are not made in the page; the page writes no files (the canvas itself can be saved)",
         ""},
        {wanted("console", "", "log.keys", ""), "", "/dev/stdout"},
        {wanted("", "", "log.keys", "r.png"),
         "CONSOLE_RECORD=r.png: recordings are not made in the page; the page writes no files (the canvas itself can be saved)",
         ""},
    };
    std::vector<std::string> kept;
    const auto page = platform::openPageFiles([&](std::string_view line) { kept.emplace_back(line); });
    platform::Files& files = *page;
    auto lines = files.keyLogLines();
    ASSERT_TRUE(lines) << "the page keeps no key log";
    lines("100 space");
    EXPECT_EQ(kept, std::vector<std::string>{"100 space"});
    for (auto& c : cases) {
        std::string line;
        const bool accepted = files.check(c.files, line);
        EXPECT_EQ(accepted, std::string(c.line).empty()) << c.line;
        EXPECT_EQ(line, c.line);
        if (accepted) {
            EXPECT_EQ(c.files.trace, c.trace);
        }
    }
    std::string line;
    const auto script = files.keyScript("100 1\n200 0\n", line);
    ASSERT_TRUE(script) << line;
    EXPECT_EQ(script->keys.size(), 2u);
    EXPECT_FALSE(files.keyScript("100 1\n200 nosuchkey\n", line));
    EXPECT_EQ(line, "CONSOLE_KEYS:2: unknown key \"nosuchkey\": 200 nosuchkey");
    // A shot the canvas does not take (the offscreen display in the page) is lost, told so.
    std::string why;
    EXPECT_FALSE(files.writeShot("canvas/0001.png", nullptr, why));
    EXPECT_EQ(why, "canvas/0001.png: the page writes no files (the canvas itself can be saved)");
    EXPECT_FALSE(files.record("r.png", {}, why));
}

}  // namespace
}  // namespace console::testing
