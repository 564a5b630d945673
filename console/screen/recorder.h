// A recording of the screen as an animated picture, sampled at a 60 Hz display refresh on
// the emulated clock.
//
// Supports: animated PNG (.png or .apng; plain viewers show the first picture that stayed on
// the screen for half a second). Frame k shows the picture last shown at or before k/60 s;
// runs of identical frames merge into one longer frame, and every frame after the first
// stores only the rectangle that changed. Delays are exact (n/60 s).
// Lacks: GIF, whose delays count in 1/100 s and cannot hold a 60 Hz frame.
// Lacks also: sound, and any picture before the first show() (the screen counts as black).
// Configured by the caller (CONSOLE_RECORD=FILE); depends on zlib for PNG, and deflates with
// libdeflate where the build has it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/platform/platform.h"
#include "console/time/clocks.h"

namespace console {

// Encodes the frames of one file; the Recorder decides what and when.
class FrameWriter;

class Recorder : public platform::Recording {
public:
    // Told of the first failed write, with the file and the reason.
    using LossReport = platform::LossReport;

    Recorder();
    // An unfinished file is finished at the time of the last show().
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Whether FILE names a recording this writes (.png or .apng); false with a one-line
    // reason. Settings are checked with it before a run starts.
    static bool acceptsName(const std::string& path, std::string& why);
    // Opens FILE for writing. False with a one-line reason.
    bool open(const std::string& path, std::string& why);
    // Where a failed write is told; the file is then cut back to its last complete state,
    // or removed if it never had one.
    void onLoss(LossReport lost) { lost_ = std::move(lost); }
    bool isOpen() const { return writer_ != nullptr; }

    // The screen shows `pixels` (640x480 palette indices, row by row) from `at` on, changed
    // since the show before only inside `changed` (the first show takes the whole screen);
    // `at` never goes back. The picture is copied: the caller may change its buffer afterwards.
    void show(Clocks at, const std::uint8_t* pixels, Area changed) override;
    // Time passes at `at` with the picture unchanged: lets the recording choose its default
    // image and make its file complete on time while the screen stands still.
    void tick(Clocks at) override;

    // The recording ends at `at`: writes the frames still pending and completes the file.
    // False if the file could not be written completely (or none was open).
    bool close(Clocks at) override;

private:
    // Decides every 60 Hz frame that starts before `at`.
    void advance(Clocks at);
    // Writes the run of identical frames that ends at nextFrame_.
    void writeRun();

    std::unique_ptr<FrameWriter> writer_;
    std::vector<std::uint8_t> shown_;    // the picture of the latest show()
    std::vector<std::uint8_t> run_;      // the picture of the frames not yet written
    std::vector<std::uint8_t> written_;  // the picture of the last frame written
    Area freshArea_;                     // shown_ differs from run_ only in here
    Area unwrittenArea_;                 // run_ differs from written_ only in here
    bool anyShown_ = false;
    bool anyWritten_ = false;
    bool defaultChosen_ = false;         // the writer has its default image
    std::uint64_t lastCheckpoint_ = 0;   // the frame of the last checkpoint
    Clocks nextTick_ = 0;                // tick() looks again from here on
    LossReport lost_;
    std::uint64_t nextFrame_ = 0;        // the first frame not yet decided
    std::uint64_t runStart_ = 0;         // the first frame of the run in run_
    Clocks lastAt_ = 0;
};

}  // namespace console
