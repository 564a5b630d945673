// The run's files on the disk.
//
// Supports: the key script read from its file (a FIFO too, up to its bound); every output
// checked before the start: one the run can write (an existing file, or a new one in a
// folder it may write in, wherever links lead), no two of them and none of them the key
// script or one of the shots, and a recording's name one the recorder writes.
// Lacks: nothing is locked: a file changed by another program after the check is found
// when the write fails, and told then.
// Configured by CONSOLE_KEYS, CONSOLE_TRACE, CONSOLE_KEYLOG, CONSOLE_RECORD, CONSOLE_SHOTS
// and CONSOLE_AUDIO=wav:FILE. Depends on POSIX files.
#pragma once

#include "console/platform/platform.h"

namespace console::platform {

class DiskFiles : public Files {
public:
    bool check(OutputFiles& files, std::string& line) override;
    std::unique_ptr<KeyScript> keyScript(const std::string& setting, std::string& line) override;
};

}  // namespace console::platform
