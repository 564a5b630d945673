// The page's files: it writes none.
//
// Supports: the key script given as text (CONSOLE_KEYS holds the script itself, from the
// URL query); the trace written to the page's console (CONSOLE_TRACE=console).
// Lacks: every output file: shots stay on the canvas (CONSOLE_SHOTS=canvas, the display's
// own), a key log, a recording and a WAV file are refused before the start.
// Configured by CONSOLE_KEYS, CONSOLE_TRACE, CONSOLE_SHOTS, CONSOLE_KEYLOG, CONSOLE_RECORD.
// Depends on nothing but the module's standard output.
#pragma once

#include "console/platform/platform.h"

namespace console::platform {

class PageFiles : public Files {
public:
    bool check(OutputFiles& files, std::string& line) override;
    std::unique_ptr<KeyScript> keyScript(const std::string& setting, std::string& line) override;
    bool writeShot(const std::string& path, const std::uint8_t* pixels, std::string& why) override;
    std::unique_ptr<Recording> record(const std::string& path, LossReport lost, std::string& why) override;
};

}  // namespace console::platform
