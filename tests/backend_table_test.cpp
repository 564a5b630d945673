// The backend tables: what a CONSOLE_* setting accepts and what its error lists both come
// from the rows, and the walk with no setting takes the first row that opens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/platform/offscreen/null_speaker.h"
#include "console/setup/backends.h"

namespace console::testing {
namespace {

using platform::AudioBackend;
using platform::SpeakerRequest;

// Rows that open (or refuse) without touching a device; `opened` names the one taken.
std::string opened;
std::unique_ptr<platform::Speaker> openFake(const char* name, bool works, std::string& why) {
    if (!works) {
        why = std::string(name) + " is not there";
        return nullptr;
    }
    opened = name;
    return std::make_unique<platform::NullSpeaker>();
}
const AudioBackend kDevice{"device", nullptr, "", true,
                           [](const SpeakerRequest&, std::string& why) { return openFake("device", false, why); }};
const AudioBackend kWav{"wav", "FILE", "", false, [](const SpeakerRequest& r, std::string& why) {
                            return openFake("wav", r.argument != "bad", why);
                        }};
const AudioBackend kNone{"none", nullptr, "", false,
                         [](const SpeakerRequest&, std::string& why) { return openFake("none", true, why); }};
const AudioBackend kAbsent{"pipe", nullptr, "this build has no pipe", false, nullptr};

struct Outcome {
    std::string taken;  // the row opened, "" when the setting was refused
    std::string error;
    std::vector<std::string> skipped;
};

Outcome chooseAudio(const std::vector<AudioBackend>& table, const std::string& setting) {
    Outcome o;
    opened.clear();
    auto speaker = setup::choose(std::span<const AudioBackend>(table), "CONSOLE_AUDIO", setting,
                                 [](const AudioBackend& row, const std::string& argument, std::string& why) {
                                     return row.open({argument, nullptr, true}, why);
                                 },
                                 o.skipped, o.error);
    if (speaker) o.taken = opened;
    return o;
}

TEST(BackendTable, ARemovedRowIsNeitherAcceptedNorListed) {
    const std::vector<AudioBackend> full{kDevice, kWav, kNone, kAbsent};
    const std::vector<AudioBackend> noNone{kDevice, kWav, kAbsent};

    EXPECT_EQ(chooseAudio(full, "none").taken, "none");
    EXPECT_EQ(chooseAudio(full, "mp3").error, "CONSOLE_AUDIO=mp3: device, wav:FILE or none");

    const Outcome refused = chooseAudio(noNone, "none");
    EXPECT_EQ(refused.taken, "");
    EXPECT_EQ(refused.error, "CONSOLE_AUDIO=none: device or wav:FILE");
    EXPECT_EQ(chooseAudio(noNone, "mp3").error, "CONSOLE_AUDIO=mp3: device or wav:FILE");
    // Without the silent row a missing device has nothing to fall back on.
    EXPECT_EQ(chooseAudio(noNone, "").error, "CONSOLE_AUDIO: this build has no pipe");
}

TEST(BackendTable, SettingsPickRowsByNameAndArgument) {
    const std::vector<AudioBackend> table{kDevice, kWav, kNone, kAbsent};
    struct Case {
        const char* setting;
        const char* taken;
        const char* error;
    } cases[] = {
        {"wav:x.wav", "wav", ""},
        {"wav:bad", "", "CONSOLE_AUDIO=wav:bad: wav is not there"},  // a named row that fails stops the run
        {"wav", "", "CONSOLE_AUDIO=wav: device, wav:FILE or none"},   // the argument is required
        {"wav:", "", "CONSOLE_AUDIO=wav:: device, wav:FILE or none"},
        {"none:x", "", "CONSOLE_AUDIO=none:x: device, wav:FILE or none"},
        {"pipe", "", "CONSOLE_AUDIO=pipe: this build has no pipe"},  // known, but not in this build
        {"devic", "", "CONSOLE_AUDIO=devic: device, wav:FILE or none"},
    };
    for (const auto& c : cases) {
        const Outcome o = chooseAudio(table, c.setting);
        EXPECT_EQ(o.taken, c.taken) << c.setting;
        EXPECT_EQ(o.error, c.error) << c.setting;
    }
}

// The audio fall-back is the table's order: the device, then the next row that needs no
// argument, with the device's reason kept for CONSOLE_VERBOSE.
TEST(BackendTable, AFailingDeviceFallsBackDownTheTable) {
    for (const char* setting : {"", "device"}) {
        const Outcome o = chooseAudio({kDevice, kWav, kNone}, setting);
        EXPECT_EQ(o.taken, "none") << setting;
        EXPECT_EQ(o.skipped, std::vector<std::string>{"device is not there"}) << setting;
    }
    // A row above the device is preferred to it; one below it is never reached.
    EXPECT_EQ(chooseAudio({kNone, kDevice}, "").taken, "none");
    EXPECT_EQ(chooseAudio({kWav, kNone}, "").taken, "none") << "a row that needs an argument is not walked to";
}

// This build's own tables: every row opens or says why not, and the names are unique.
TEST(BackendTable, ThisBuildsTablesNameEachRowOnce) {
    const setup::Backends built = setup::builtBackends();
    auto names = [](auto table) {
        std::vector<std::string> out;
        for (const auto& row : table) out.push_back(row.name);
        return out;
    };
    for (const auto& list : {names(built.clocks), names(built.audio), names(built.video)}) {
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = i + 1; j < list.size(); ++j) EXPECT_NE(list[i], list[j]);
    }
    EXPECT_EQ(setup::choices(built.clocks), "real or virtual");
#if CONSOLE_WITH_SDL
    EXPECT_EQ(setup::choices(built.audio), "device, wav:FILE or none");
    EXPECT_EQ(setup::choices(built.video), "window or offscreen");
#else
    EXPECT_EQ(setup::choices(built.audio), "wav:FILE or none");
    EXPECT_EQ(setup::choices(built.video), "offscreen");
#endif
}

}  // namespace
}  // namespace console::testing
