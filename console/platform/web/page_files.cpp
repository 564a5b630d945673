#include "console/platform/web/page_files.h"

#include "console/platform/offscreen/key_script.h"

namespace console::platform {

namespace {
constexpr const char* kNoFiles = "the page writes no files";
constexpr const char* kCanvasSaved = " (the canvas itself can be saved)";
}  // namespace

bool PageFiles::check(OutputFiles& files, std::string& line) {
    if (!files.keyLog.empty()) return line = "CONSOLE_KEYLOG=" + files.keyLog + ": " + kNoFiles, false;
    // The trace goes to the page's console, shots stay in the page.
    if (files.trace == "console")
        files.trace = "/dev/stdout";
    else if (!files.trace.empty())
        return line = "CONSOLE_TRACE=" + files.trace + ": console (" + kNoFiles + ")", false;
    if (!files.shots.empty() && files.shots != "canvas")
        return line = "CONSOLE_SHOTS=" + files.shots + ": canvas (" + kNoFiles + ")", false;
    if (!files.record.empty())
        return line = "CONSOLE_RECORD=" + files.record + ": recordings are not made in the page; " + kNoFiles + kCanvasSaved,
               false;
    return true;
}

std::unique_ptr<KeyScript> PageFiles::keyScript(const std::string& setting, std::string& line) {
    try {
        return std::make_unique<KeyScript>(parseKeyScript(setting, "CONSOLE_KEYS"));
    } catch (const KeyScriptError& e) {
        return line = e.what(), nullptr;
    }
}

// A shot the canvas does not take (the offscreen display in the page) is refused, as a
// recording would be if check() had let one through.
bool PageFiles::writeShot(const std::string& path, const std::uint8_t*, std::string& why) {
    why = path + ": " + kNoFiles + kCanvasSaved;
    return false;
}

std::unique_ptr<Recording> PageFiles::record(const std::string& path, LossReport, std::string& why) {
    why = path + ": recordings are not made in the page; " + kNoFiles + kCanvasSaved;
    return nullptr;
}

}  // namespace console::platform
