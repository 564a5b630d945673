// The page writes no files: PNG shots and recordings are refused here, in one line, and the
// page keeps its shots from the canvas itself (CONSOLE_SHOTS=canvas). This takes the place
// of png.cpp and recorder.cpp in the web build, which has neither libpng nor zlib.
#include "console/screen/png.h"
#include "console/screen/recorder.h"

namespace console {

namespace {
constexpr const char* kNoFiles = "the page writes no files (the canvas itself can be saved)";
}  // namespace

bool writePng(const std::string& path, const std::uint8_t*, std::string* why) {
    if (why) *why = path + ": " + kNoFiles;
    return false;
}

bool readPng(const std::string&, std::vector<std::uint32_t>&, int&, int&) { return false; }

class FrameWriter {};

Recorder::Recorder() = default;
Recorder::~Recorder() = default;

bool Recorder::acceptsName(const std::string& path, std::string& why) {
    why = path + ": recordings are not made in the page; " + kNoFiles;
    return false;
}

bool Recorder::open(const std::string& path, std::string& why) { return acceptsName(path, why); }
void Recorder::show(Clocks, const std::uint8_t*) {}
void Recorder::tick(Clocks) {}
bool Recorder::close(Clocks) { return false; }
void Recorder::advance(Clocks) {}
void Recorder::writeRun() {}

}  // namespace console
