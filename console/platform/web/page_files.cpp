// The page's files: it writes none.
//
// Supports: the key script given as text (CONSOLE_KEYS holds the script itself, from the
// URL query); the trace written to the page's console (CONSOLE_TRACE=console); the key log
// kept in the page, line by line (CONSOLE_KEYLOG names the file the page offers it as).
// Lacks: every output file: shots stay on the canvas (CONSOLE_SHOTS=canvas, the display's
// own), a recording and a WAV file are refused before the start.
// Configured by CONSOLE_KEYS, CONSOLE_TRACE, CONSOLE_SHOTS, CONSOLE_KEYLOG, CONSOLE_RECORD.
// Depends on nothing but the module's standard output.
#include <utility>

#include "console/platform/offscreen/key_script.h"
#include "console/platform/web/backends.h"

namespace console::platform {

namespace {

constexpr const char* kNoFiles = "the page writes no files";
constexpr const char* kCanvasSaved = " (the canvas itself can be saved)";

class PageFiles : public Files {
public:
    explicit PageFiles(std::function<void(std::string_view)> keyLogLines) : keyLogLines_(std::move(keyLogLines)) {}

    bool check(OutputFiles& files, std::string& line) override {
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

    std::unique_ptr<KeyScript> keyScript(const std::string& setting, std::string& line) override {
        try {
            return std::make_unique<KeyScript>(parseKeyScript(setting, "CONSOLE_KEYS"));
        } catch (const KeyScriptError& e) {
            return line = e.what(), nullptr;
        }
    }

    // The key log goes to the page, which offers it to be kept.
    std::function<void(std::string_view)> keyLogLines() override { return keyLogLines_; }

    // A shot the canvas does not take (the offscreen display in the page) is refused, as a
    // recording would be if check() had let one through.
    bool writeShot(const std::string& path, const std::uint8_t*, std::string& why) override {
        why = path + ": " + kNoFiles + kCanvasSaved;
        return false;
    }

    std::unique_ptr<Recording> record(const std::string& path, LossReport, std::string& why) override {
        why = path + ": recordings are not made in the page; " + kNoFiles + kCanvasSaved;
        return nullptr;
    }

private:
    std::function<void(std::string_view)> keyLogLines_;
};

}  // namespace

std::unique_ptr<Files> openPageFiles(std::function<void(std::string_view)> keyLogLines) {
    return std::make_unique<PageFiles>(std::move(keyLogLines));
}

}  // namespace console::platform
