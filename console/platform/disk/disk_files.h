// The run's files on the disk.
//
// Supports: PNG shots and animated PNG recordings; the key script read from its file (a FIFO too, up to its bound); every output
// checked before the start: one the run can write (an existing file, or a new one in a
// folder it may write in, wherever links lead), no two of them and none of them the key
// script or one of the shots, and a recording's name one the recorder writes.
// Lacks: nothing is locked: a file changed by another program after the check is found
// when the write fails, and told then.
// Configured by CONSOLE_KEYS, CONSOLE_TRACE, CONSOLE_KEYLOG, CONSOLE_RECORD, CONSOLE_SHOTS
// and CONSOLE_AUDIO=wav:FILE. Depends on POSIX files; its shots and recordings on libpng and
// zlib (screen/png.cpp, screen/recorder.cpp).
#pragma once

#include "console/platform/platform.h"

namespace console::platform {

class DiskFiles : public Files {
public:
    bool check(OutputFiles& files, std::string& line) override;
    std::unique_ptr<KeyScript> keyScript(const std::string& setting, std::string& line) override;
    bool writeShot(const std::string& path, const std::uint8_t* pixels, std::string& why) override;
    std::unique_ptr<Recording> record(const std::string& path, LossReport lost, std::string& why) override;
};

}  // namespace console::platform
