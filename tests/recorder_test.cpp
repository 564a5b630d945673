// The screen recording: files are parsed back here (chunks, CRCs, frame rectangles and
// delays, pixel data inflated and composited) and the 60 Hz timeline they play is compared
// with the pictures that were shown.
#include "console/screen/recorder.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "console/screen/palette.h"
#include "console/screen/png.h"
#include "console/screen/screen.h"
#include "launcher.h"
#include "program_runner.h"

namespace console {
namespace {

// A picture holds one palette index per byte, row by row without padding, so pixel (x, y) sits at
// y * kScreenWidth + x.
constexpr std::size_t kPixels = std::size_t{kScreenWidth} * kScreenHeight;
constexpr Clocks kSecond = kClocksPerSecond;
using Picture = std::vector<std::uint8_t>;

// Position and size, as an fcTL chunk stores them. Inside this namespace the name hides
// console::Area, which is built from left, top, right and bottom edges, so the recorder's type has
// to be written out in full and converted to.
struct Area {
    int x, y, width, height;
    bool operator==(const Area&) const = default;
};

struct Frame {
    Area area;
    // Kept as the file has them, not reduced, so that a test can tell 60/60 from 1/1.
    std::uint32_t numerator, denominator;  // the delay in seconds
    Picture picture;                       // the whole screen after this frame
};

struct Animation {
    std::uint32_t declaredFrames = 0;
    // Any value but 0 will do to start with: 0 means endless looping, so a file without an acTL
    // chunk fails the check on it.
    std::uint32_t plays = 99;
    std::vector<Frame> frames;
    Picture defaultImage;  // PNG: what a viewer without animation shows
};

std::string tempPath(const std::string& name) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // files. Within one process the same name gives the same path, so a test can call this again
    // to find its file.
    return (std::filesystem::temp_directory_path() / ("recorder_test_" + std::to_string(getpid()) + "_" + name)).string();
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    // A file that can't be opened gives an empty vector, which readApng then reports as a missing
    // signature.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// PNG stores its numbers with the highest byte first: 00 00 02 80 is 640. The casts keep the
// shifts unsigned, since a top byte of 0x80 or more would otherwise reach the sign bit of an int.
std::uint32_t big32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Puts a frame's rows (index bytes) onto the canvas and keeps the result.
void composite(Animation& out, Picture& canvas, Area area, const Picture& pixels, std::uint32_t num,
               std::uint32_t den) {
    // Only the area's pixels are overwritten, without blending, and the rest stays from the frame
    // before. That is right only for dispose 0 and blend 0, which readApng checks in every fcTL.
    for (int y = 0; y < area.height; ++y)
        std::copy_n(pixels.begin() + long(y) * area.width, area.width,
                    canvas.begin() + long(area.y + y) * kScreenWidth + area.x);
    // The canvas is copied, not moved, because the next frame is drawn on top of it.
    out.frames.push_back({area, num, den, canvas});
}

// Parses an animated PNG; every fault found is a test failure.
Animation readApng(const std::string& path) {
    const std::vector<std::uint8_t> file = readFile(path);
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Animation out;
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return out;
    }
    // Index 0 everywhere, so whatever the first frame leaves uncovered counts as colour 0.
    Picture canvas(kPixels, 0);
    int depth = 0;
    // fcTL and fdAT chunks share this one counter: a frame with two fdAT chunks takes 0, 1 and 2,
    // and the next fcTL must then carry 3.
    std::uint32_t expectedSequence = 0;
    bool sawEnd = false;
    // The area and delay come from the latest fcTL and stay in force until finishFrame has used
    // them.
    Area area{};
    std::uint32_t num = 0, den = 0;
    std::vector<std::uint8_t> packed;  // deflated data of the frame being read
    std::vector<std::uint8_t> packedDefault;
    bool inFrame = false;
    // Inflates one image and appends its pixels, one index per byte. It reads the depth set by
    // IHDR, so it can run only after that chunk. Rows are padded to whole bytes: 31 pixels at 4
    // bits are 124 bits, which makes 16 bytes, plus one filter byte in front.
    auto unpack = [&](const std::vector<std::uint8_t>& packed, Area area, Picture& pixels) {
        const int rowBytes = (area.width * depth + 7) / 8;
        // One byte more than the rows need, so that a stream one byte too long still inflates and
        // is caught by the size check below. A longer one already fails in uncompress.
        std::vector<std::uint8_t> rows(std::size_t(area.height) * (rowBytes + 1) + 1);
        uLongf size = uLongf(rows.size());
        ASSERT_EQ(uncompress(rows.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
        ASSERT_EQ(size, uLongf(area.height) * (rowBytes + 1)) << "row data size";
        for (int y = 0; y < area.height; ++y) {
            const std::uint8_t* row = rows.data() + std::size_t(y) * (rowBytes + 1);
            // Filter 0 means the bytes are stored as they are; any other filter would need undoing
            // before they could be read as indices.
            ASSERT_EQ(row[0], 0) << "filter type of row " << y;
            // At 4 bits the left pixel of a pair is in the high half of the byte: x = 2 reads the
            // high half of row[2], x = 3 its low half.
            for (int x = 0; x < area.width; ++x)
                pixels.push_back(depth == 8 ? row[1 + x] : (row[1 + x / 2] >> (x % 2 ? 0 : 4)) & 15);
        }
    };
    // A frame's data may be spread over several fdAT chunks and has no end mark of its own, so the
    // frame is complete only when the next fcTL or IEND arrives. Before the first fcTL there is
    // nothing to finish and the call does nothing.
    auto finishFrame = [&] {
        if (!inFrame) return;
        inFrame = false;
        Picture pixels;
        unpack(packed, area, pixels);
        composite(out, canvas, area, pixels, num, den);
        // Without this the next frame's data would be appended to this frame's stream.
        packed.clear();
    };
    // Starts behind the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and
    // a 4-byte CRC, so it takes 12 bytes besides its data.
    for (std::size_t at = 8; at < file.size() && !sawEnd;) {
        if (file.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk";
            return out;
        }
        const std::uint32_t length = big32(&file[at]);
        const std::string type(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
        // The subtraction can't wrap, since at least 12 bytes were found to be left.
        if (file.size() - at - 12 < length) {
            ADD_FAILURE() << "truncated " << type;
            return out;
        }
        const std::uint8_t* data = &file[at + 8];
        // The CRC covers the type and the data but not the length, hence the start at + 4 and the
        // 4 extra bytes.
        EXPECT_EQ(big32(data + length), std::uint32_t(crc32(0, &file[at + 4], length + 4))) << type << " CRC";
        // Moved on before the chunk is handled, so that at IEND it is the end of that chunk and
        // can be compared with the file size. `data` still points into the chunk.
        at += 12 + length;
        if (type == "IHDR") {
            EXPECT_EQ(big32(data), std::uint32_t(kScreenWidth));
            EXPECT_EQ(big32(data + 4), std::uint32_t(kScreenHeight));
            depth = data[8];
            EXPECT_TRUE(depth == 4 || depth == 8) << "bit depth " << depth;
            EXPECT_EQ(data[9], 3) << "palette colour type";
            EXPECT_EQ(data[12], 0) << "interlace";
        } else if (type == "PLTE") {
            // 16 colours of 3 bytes each; byte 7, for example, is channel 1 of colour 2.
            EXPECT_EQ(length, 48u);
            for (int i = 0; i < 48 && i < int(length); ++i) EXPECT_EQ(data[i], kPalette[i / 3][i % 3]);
        } else if (type == "acTL") {
            EXPECT_TRUE(out.frames.empty() && !inFrame) << "acTL after the first frame";
            out.declaredFrames = big32(data);
            out.plays = big32(data + 4);
        } else if (type == "fcTL") {
            // Has to come first: it uses the area and delay of the frame before, which the lines
            // below overwrite.
            finishFrame();
            EXPECT_EQ(big32(data), expectedSequence++) << "fcTL sequence";
            // The chunk has width and height at 4 and 8, and x and y at 12 and 16, so the order is
            // turned round to fit Area.
            area = {int(big32(data + 12)), int(big32(data + 16)), int(big32(data + 4)), int(big32(data + 8))};
            EXPECT_TRUE(area.width > 0 && area.height > 0 && area.x + area.width <= kScreenWidth &&
                        area.y + area.height <= kScreenHeight)
                << "frame " << out.frames.size() << " area out of the screen";
            num = std::uint32_t(data[20] << 8 | data[21]);
            den = std::uint32_t(data[22] << 8 | data[23]);
            EXPECT_EQ(data[24], 0) << "dispose";
            EXPECT_EQ(data[25], 0) << "blend";
            inFrame = true;
        } else if (type == "IDAT") {
            // An IDAT after an fcTL would make the default image the first frame of the animation.
            // Here it must be a picture of its own, so no sequence number may have been used yet.
            EXPECT_TRUE(!inFrame && expectedSequence == 0) << "the default image is not before the animation";
            packedDefault.insert(packedDefault.end(), data, data + length);
        } else if (type == "fdAT") {
            EXPECT_TRUE(inFrame) << "fdAT outside a frame";
            EXPECT_FALSE(packedDefault.empty()) << "fdAT before the default image";
            EXPECT_EQ(big32(data), expectedSequence++) << "fdAT sequence";
            // The first four bytes are the sequence number; the deflated data starts behind them.
            packed.insert(packed.end(), data + 4, data + length);
        } else if (type == "IEND") {
            finishFrame();
            sawEnd = true;
            EXPECT_EQ(at, file.size()) << "bytes after IEND";
        } else {
            // Optional chunks such as text or time count as failures too, so a recorder that
            // starts writing one needs a branch here.
            ADD_FAILURE() << "unexpected chunk " << type;
        }
    }
    EXPECT_TRUE(sawEnd) << "no IEND";
    // The default image covers the whole screen by itself and is not drawn onto the canvas, so it
    // has no influence on the frames.
    if (packedDefault.empty())
        ADD_FAILURE() << "no default image";
    else
        unpack(packedDefault, Area{0, 0, kScreenWidth, kScreenHeight}, out.defaultImage);
    return out;
}

// The frame index (1/60 s) at which each frame ends; every delay must be whole sixtieths.
std::vector<std::uint64_t> frameEnds(const Animation& animation) {
    // Running totals: delays of 60/60 and 120/60 give the ends 60 and 180. A zero denominator is
    // reported as a failure, and the std::max only keeps the divisions below from crashing on it.
    std::vector<std::uint64_t> ends;
    std::uint64_t sixtieths = 0;
    for (const Frame& frame : animation.frames) {
        EXPECT_GT(frame.denominator, 0u);
        EXPECT_EQ(std::uint64_t(frame.numerator) * 60 % std::max(frame.denominator, 1u), 0u)
            << "delay " << frame.numerator << "/" << frame.denominator << " is not whole sixtieths";
        sixtieths += std::uint64_t(frame.numerator) * 60 / std::max(frame.denominator, 1u);
        ends.push_back(sixtieths);
    }
    return ends;
}

// One step of a script: change the screen buffer in place, then show it.
struct Step {
    // Steps must be in time order, because recordAndCheck goes through them once, forwards.
    Clocks at;
    Area area;
    int colour;  // -1: add 1 to every pixel of the area
};

void paint(Picture& screen, const Step& step) {
    for (int y = step.area.y; y < step.area.y + step.area.height; ++y)
        for (int x = step.area.x; x < step.area.x + step.area.width; ++x) {
            std::uint8_t& p = screen[std::size_t(y) * kScreenWidth + x];
            // Colours wrap within the 16 of the palette, so adding 1 to 15 gives 0 and the pixel
            // is certain to change.
            p = step.colour < 0 ? std::uint8_t((p + 1) & 15) : std::uint8_t(step.colour);
        }
}

// Records the steps into `path`, and checks the file plays, frame by frame at 60 Hz, the
// picture last shown at or before each frame's start; returns the parsed file.
Animation recordAndCheck(const std::string& path, const std::vector<Step>& steps, Clocks end) {
    Recorder recorder;
    std::string why;
    EXPECT_TRUE(recorder.open(path, why)) << why;
    // One buffer is changed from step to step, so each show hands over the whole screen as it has
    // become, not just the step's area.
    Picture screen(kPixels, 0);
    std::vector<std::pair<Clocks, Picture>> shown;
    for (const Step& step : steps) {
        paint(screen, step);
        const Area& box = step.area;
        // The right and bottom edges lie one past the last pixel: kBox becomes 100, 100, 140, 130.
        recorder.show(step.at, screen.data(), console::Area{box.x, box.y, box.x + box.width, box.y + box.height});
        // Stored as a copy, since later steps paint over the buffer.
        shown.emplace_back(step.at, screen);
    }
    EXPECT_TRUE(recorder.close(end));

    Animation animation = readApng(path);
    EXPECT_EQ(animation.declaredFrames, animation.frames.size());
    EXPECT_EQ(animation.plays, 0u) << "loops forever";
    const std::vector<std::uint64_t> ends = frameEnds(animation);
    // The end rounded up to whole sixtieths, and at least one, so that even a recording ending at
    // 0 has a frame. An end of kSecond + 1 gives 61.
    const std::uint64_t slots = std::max<std::uint64_t>(1, (end * 60 + kSecond - 1) / kSecond);
    EXPECT_EQ(ends.empty() ? 0 : ends.back(), slots) << "total length in sixtieths";
    const Picture black(kPixels, 0);
    // `next` counts the shows made at or before the moment being checked, and `frame` is the
    // file's frame on screen then. Both only move forwards. SIZE_MAX makes the first moment count
    // as not yet compared.
    std::size_t frame = 0, next = 0, checkedFrame = SIZE_MAX, checkedNext = SIZE_MAX;
    // Moment k is k/60 s, and both sides are multiplied out to avoid rounding: a show at kSecond
    // is first seen at k = 60, one a clock later at k = 61. The smaller of the two lengths keeps
    // `frame` within the file even if the total length was wrong.
    for (std::uint64_t k = 0; k < std::min(slots, ends.empty() ? 0 : ends.back()); ++k) {
        while (next < shown.size() && shown[next].first * 60 <= k * kSecond) ++next;
        while (ends[frame] <= k) ++frame;
        // The same frame against the same show gives the same answer, so pictures are compared
        // only when one of the two has moved on.
        if (frame == checkedFrame && next == checkedNext) continue;
        checkedFrame = frame, checkedNext = next;
        const Picture& expected = next == 0 ? black : shown[next - 1].second;
        if (animation.frames[frame].picture != expected) {
            ADD_FAILURE() << "frame at " << k << "/60 s (file frame " << frame << ") is not the picture shown";
            break;
        }
    }
    for (std::size_t i = 1; i < animation.frames.size(); ++i) {
        const Picture& before = animation.frames[i - 1].picture;
        const Picture& after = animation.frames[i].picture;
        // A delay has 16 bits for its numerator, so a longer recording may need two frames of the
        // same picture in a row, and repeats are let through there.
        if (slots < 0xFFFF) {
            EXPECT_NE(before, after) << "frame " << i << " repeats the one before it";
        }
        // The area is the bounding rectangle of the change, no larger.
        Area tight{kScreenWidth, kScreenHeight, 0, 0};
        // Stays at -1 if the two pictures are equal; then there is no rectangle to compare and the
        // check below is skipped.
        int right = -1, bottom = -1;
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x)
                if (before[std::size_t(y) * kScreenWidth + x] != after[std::size_t(y) * kScreenWidth + x]) {
                    tight.x = std::min(tight.x, x), tight.y = std::min(tight.y, y);
                    right = std::max(right, x), bottom = std::max(bottom, y);
                }
        tight.width = right - tight.x + 1, tight.height = bottom - tight.y + 1;
        if (right >= 0) {
            EXPECT_EQ(animation.frames[i].area, tight) << "frame " << i;
        }
    }
    // A viewer without animation shows the first picture that stayed half a second, or the
    // one of the first second's end if none did by then, or else the last.
    if (!animation.frames.empty()) {
        std::size_t still = animation.frames.size() - 1;
        // `start` is the end of the frame before, moved on in the loop's last clause. With ends at
        // 3, 6 and 60, the first two frames last 3 sixtieths each and the third 54, so the third
        // is chosen.
        for (std::size_t i = 0, start = 0; i < animation.frames.size(); start = ends[i++])
            if (ends[i] - start >= 30 || ends[i] >= 60) {
                still = i;
                break;
            }
        EXPECT_TRUE(animation.defaultImage == animation.frames[still].picture)
            << "the default image is not the picture of frame " << still;
    }
    return animation;
}

const Area kBox{100, 100, 40, 30};

// A frame starts where the one before ends, so this is 0 followed by all ends but the last.
// Without frames it still gives {0}.
std::vector<std::uint64_t> starts(const Animation& animation) {
    std::vector<std::uint64_t> out = {0};
    const std::vector<std::uint64_t> ends = frameEnds(animation);
    out.insert(out.end(), ends.begin(), ends.end() - (ends.empty() ? 0 : 1));
    return out;
}

TEST(RecorderTiming, FramesShowThePictureOfTheirMomentAndStillFramesMerge) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Clocks end;
        std::vector<std::uint64_t> frameStarts;  // in sixtieths of a second
    };
    const Step first{0, kBox, 4};
    // A change is seen at the first refresh at or after it: half a second plus 10 clocks is just
    // past refresh 30, so it appears at 31, and another change before refresh 31 replaces it
    // unseen. An end at kSecond leaves refreshes 0 to 59, so a change at that very time, due at
    // 60, never appears.
    const std::vector<Case> cases = {
        {"change at exactly 1 s", {first, {kSecond, kBox, 2}}, 2 * kSecond, {0, 60}},
        {"change a clock after 1 s", {first, {kSecond + 1, kBox, 2}}, 2 * kSecond, {0, 61}},
        {"change a clock before 1 s", {first, {kSecond - 1, kBox, 2}}, 2 * kSecond, {0, 60}},
        {"the last of two changes in one refresh counts",
         {first, {kSecond / 2 + 10, kBox, 2}, {kSecond / 2 + 100, {300, 300, 5, 5}, 9}},
         kSecond,
         {0, 31}},
        {"a change undone within one refresh leaves one frame",
         {first, {kSecond / 2 + 10, kBox, 2}, {kSecond / 2 + 100, kBox, 4}},
         kSecond,
         {0}},
        {"many shows of the same picture", {first, {1000, kBox, 4}, {kSecond / 3, kBox, 4}, {kSecond, kBox, 4}},
         3 * kSecond,
         {0}},
        {"black until the first picture", {{kSecond / 4, kBox, 4}}, kSecond / 2, {0, 15}},
        {"the end rounds up to a whole refresh", {first}, kSecond + 1, {0}},
        {"a recording with no picture", {}, 0, {0}},
        {"a picture shown at the end time of 0", {first}, 0, {0}},
        {"a change at the end time comes after the last frame", {first, {kSecond, kBox, 2}}, kSecond, {0}},
        {"10 s without a show, then a change", {first, {10 * kSecond + 400, kBox, 2}}, 11 * kSecond, {0, 601}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases write to the same path, so open has to replace the old file; leftovers of a
        // longer one would show up as bytes after IEND.
        const Animation animation = recordAndCheck(tempPath("timing.png"), c.steps, c.end);
        EXPECT_EQ(starts(animation), c.frameStarts);
    }
}

TEST(RecorderTiming, PngDelaysAreSixtiethsAndTheFirstChangeAtOneSecondStartsFrame60) {
    const Animation animation =
        recordAndCheck(tempPath("delays.png"), {{0, kBox, 4}, {kSecond, kBox, 2}}, 3 * kSecond);
    // An ASSERT, because the lines below index both frames.
    ASSERT_EQ(animation.frames.size(), 2u);
    EXPECT_EQ(animation.frames[0].numerator, 60u);
    EXPECT_EQ(animation.frames[0].denominator, 60u);
    EXPECT_EQ(animation.frames[1].numerator, 120u);
    EXPECT_EQ(animation.frames[1].denominator, 60u);
}

TEST(RecorderTiming, RandomShowsMatchTheSampledScreen) {
    // A fixed seed, and plain remainders instead of a library distribution, give the same script
    // on every run and platform.
    std::mt19937 random(7);
    std::vector<Step> steps;
    Clocks at = 0;
    for (int i = 0; i < 300; ++i) {
        at += random() % (kSecond / 20);  // 0 to 3 refreshes apart
        // At most 599 + 40 and 439 + 40, so a rectangle stays on the 640 by 480 screen; paint does
        // not clip.
        const int x = int(random() % 600), y = int(random() % 440);
        // The colour runs from -1 to 15, so the adding step turns up as well as every fixed
        // colour.
        steps.push_back({at, {x, y, 1 + int(random() % 40), 1 + int(random() % 40)}, int(random() % 17) - 1});
    }
    const Animation animation = recordAndCheck(tempPath("random.png"), steps, at + kSecond);
    // 300 shows at about 1.5 refreshes apart leave well over 100 different pictures, so a recorder
    // that merged too much would fail here.
    EXPECT_GT(animation.frames.size(), 100u);
}

TEST(RecorderArea, ALaterFrameHoldsOnlyTheChangedRectangle) {
    struct Case {
        const char* name;
        std::vector<Area> changes;
        Area expected;
    };
    // Changes made at the same time end up in one frame, whose area must span them all: the two
    // spots reach from x 10 to 300 and from y 20 to 402, which is 291 by 383.
    const std::vector<Case> cases = {
        {"a block", {{100, 200, 31, 16}}, {100, 200, 31, 16}},
        {"the last pixel", {{639, 479, 1, 1}}, {639, 479, 1, 1}},
        {"the first pixel", {{0, 0, 1, 1}}, {0, 0, 1, 1}},
        {"an odd pixel", {{3, 5, 1, 1}}, {3, 5, 1, 1}},
        {"two spots far apart", {{10, 20, 2, 2}, {300, 400, 1, 3}}, {10, 20, 291, 383}},
        {"the whole screen", {{0, 0, kScreenWidth, kScreenHeight}}, {0, 0, kScreenWidth, kScreenHeight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A busy first picture, so the decoded area shows every colour.
        std::vector<Step> steps;
        for (int y = 0; y < kScreenHeight; y += 8) steps.push_back({0, {0, y, kScreenWidth, 4}, (y / 8) % 16});
        // Adding 1 changes every pixel whatever stripe it lies on. A fixed colour could match a
        // stripe and make the true change smaller than the area painted.
        for (const Area& change : c.changes) steps.push_back({kSecond, change, -1});
        const Animation animation = recordAndCheck(tempPath("area.png"), steps, 2 * kSecond);
        ASSERT_EQ(animation.frames.size(), 2u);
        EXPECT_EQ(animation.frames[0].area, (Area{0, 0, kScreenWidth, kScreenHeight}));
        EXPECT_EQ(animation.frames[1].area, c.expected);
    }
}

TEST(RecorderLongRuns, AnHourOfAStillPictureStaysSmallAndExact) {
    struct Case {
        Clocks end;
        std::size_t maxFrames;
    };
    // Delays beyond 16 bits of sixtieths go in whole seconds, plus one more frame for the rest.
    for (const Case& c : {Case{3600 * kSecond, 1}, Case{3600 * kSecond + kSecond / 120, 2}}) {
        SCOPED_TRACE("until " + std::to_string(c.end));
        const std::string path = tempPath("hour.png");
        // The second show brings the same picture again and must not start a frame.
        const Animation animation = recordAndCheck(path, {{0, kBox, 4}, {kSecond, kBox, 4}}, c.end);
        EXPECT_LE(animation.frames.size(), c.maxFrames);
        EXPECT_LT(std::filesystem::file_size(path), 2000u);
    }
}

TEST(RecorderLongRuns, AMinuteOfAFourFrameLoopStaysSmall) {
    // Four pictures of a bar swinging over a busy background, 1.13 s a pass, for a minute.
    std::vector<Step> steps;
    for (int y = 0; y < kScreenHeight; y += 6) steps.push_back({0, {0, y, kScreenWidth, 3}, 1 + (y / 6) % 15});
    // Rubbing out paints colour 0, not the stripes, so the background along the bar's path
    // disappears during the first pass. From then on the pictures repeat, and the second and
    // fourth are alike.
    const Area places[4] = {{100, 50, 200, 12}, {180, 50, 200, 12}, {260, 50, 200, 12}, {180, 50, 200, 12}};
    int shown = -1;
    // A picture lasts 113/400 s, about 17 refreshes, and i runs from 0 to 212, which makes 213
    // bars in the minute.
    for (int i = 0; Clocks(i) * kSecond * 113 / 400 < 60 * kSecond; ++i) {
        const Clocks at = Clocks(i) * kSecond * 113 / 400;
        if (shown >= 0) steps.push_back({at, places[shown], 0});  // rub out
        shown = i % 4;
        // For these 400 clocks no bar is on the screen. A refresh falling into the gap adds a
        // frame without it, which is why the count below is only a lower limit.
        steps.push_back({at + 400, places[shown], 15});
    }
    const std::string path = tempPath("loop.png");
    const Animation animation = recordAndCheck(path, steps, 60 * kSecond);
    EXPECT_GE(animation.frames.size(), 212u);
    const auto size = std::filesystem::file_size(path);
    EXPECT_LT(size, 300'000u);
    std::printf("[ measure  ] a minute of a 4-frame loop: %zu frames, %ju bytes\n", animation.frames.size(),
                std::uintmax_t(size));
}

// The picture a plain viewer shows is the finished first picture: here the screen is black
// at first, gets its top half and a box within a tenth of a second, and holds that for
// nearly a second before a later change.
TEST(RecorderFile, APlainViewerSeesTheFirstPictureThatStayed) {
    const std::string path = tempPath("viewer.png");
    // The pictures start at refreshes 0, 3, 6 and 60. The one with both the top half and the box
    // is the first to last 30 or more, so it becomes the default image.
    recordAndCheck(path,
                   {{kSecond / 20, {0, 0, kScreenWidth, 240}, 9}, {kSecond / 10, {200, 300, 50, 50}, 14},
                    {kSecond, kBox, 12}},
                   2 * kSecond);
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(readPng(path, rgb, width, height));
    ASSERT_EQ(width, kScreenWidth);
    ASSERT_EQ(height, kScreenHeight);
    EXPECT_EQ(rgb[0], paletteRgb(9));
    EXPECT_EQ(rgb[std::size_t(320) * kScreenWidth + 220], paletteRgb(14));
    EXPECT_EQ(rgb[std::size_t(400) * kScreenWidth + 600], paletteRgb(0));
    EXPECT_EQ(rgb[std::size_t(110) * kScreenWidth + 110], paletteRgb(9)) << "the later change is not in the first frame";
}

// A show tells the recorder where the picture changed since the show before; the first one
// counts as changing the whole screen, whatever area it names, since the screen counts as
// black before it, and an area reaching off the screen counts as far as the screen goes.
TEST(RecorderArea, TheAreaAShowNamesIsTakenWithinTheScreenAndAllOfItAtFirst) {
    struct Case {
        const char* name;
        // An empty `second` means that the case makes no second show at all.
        console::Area first, second;  // the areas the two shows name
    };
    const std::vector<Case> cases = {
        {"a box first", {100, 100, 140, 130}, {}},
        {"nothing first", {}, {}},
        {"off the screen on every side", {}, {-50, -50, kScreenWidth + 60, kScreenHeight + 50}},
    };
    // Horizontal bands, then vertical ones: they differ nearly everywhere, so an area taken too
    // small leaves visible remains of the first picture.
    Picture first(kPixels), second(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) {
        first[i] = std::uint8_t(i / kScreenWidth % 16);
        second[i] = std::uint8_t(i % 16);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath("named.png");
        Recorder recorder;
        std::string why;
        ASSERT_TRUE(recorder.open(path, why)) << why;
        // Shown directly and not through recordAndCheck, which names each step's true area and so
        // could not test a wrong one.
        recorder.show(0, first.data(), c.first);
        if (!c.second.empty()) recorder.show(kSecond, second.data(), c.second);
        ASSERT_TRUE(recorder.close(2 * kSecond));
        const Animation animation = readApng(path);
        ASSERT_EQ(animation.frames.size(), c.second.empty() ? 1u : 2u);
        EXPECT_TRUE(animation.frames[0].picture == first) << "the first frame is not the whole picture shown";
        EXPECT_TRUE(animation.defaultImage == first);
        if (!c.second.empty()) {
            EXPECT_TRUE(animation.frames[1].picture == second) << "the second frame is not the picture shown";
        }
    }
}

// A program's recording against its shots, through the console: every shot's picture (each
// scene before it is cleared, and the end) is one of the frames.
TEST(RecorderPrograms, EveryShotOfARunIsAFrameOfItsRecording) {
    struct Case {
        const char* program;
        const char* keys;
    };
    const std::vector<Case> cases = {
        {"sawscene", "500 space\n900 pause\n1500 x\n3000 space\n3200 shot\n3300\n"},
        {"closetfast", "1000 space\n1300 2\n5000\n"},
        {"closetslow", "1000 space\n3000 space\n6000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const console::testing::ScratchFolder folder("recording");
        const auto& dir = folder.path;
        std::filesystem::create_directories(dir / "shots");
        console::testing::writeFile(dir / "keys", c.keys);
        const auto result = console::testing::runProcess(console::testing::programPath(c.program),
                                                         {{"CONSOLE_CLOCK", "virtual"},
                                                          {"CONSOLE_VIDEO", "offscreen"},
                                                          {"CONSOLE_AUDIO", "none"},
                                                          {"CONSOLE_KEYS", (dir / "keys").string()},
                                                          {"CONSOLE_SHOTS", (dir / "shots").string()},
                                                          {"CONSOLE_RECORD", (dir / "r.png").string()}});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const Animation animation = readApng((dir / "r.png").string());
        ASSERT_FALSE(animation.frames.empty());
        // Shots are read back as RGB, so the frames' palette indices are turned into RGB for the
        // comparison.
        std::vector<std::vector<std::uint32_t>> frames;
        for (const Frame& frame : animation.frames) {
            std::vector<std::uint32_t> rgb(kPixels);
            std::transform(frame.picture.begin(), frame.picture.end(), rgb.begin(), [](std::uint8_t i) { return paletteRgb(i); });
            frames.push_back(std::move(rgb));
        }
        std::vector<std::filesystem::path> shots;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "shots")) shots.push_back(entry.path());
        // Directory order is unspecified; sorting makes failures come in the same order each run.
        std::sort(shots.begin(), shots.end());
        // With an empty folder the loop below would pass without checking anything.
        ASSERT_GE(shots.size(), 2u);
        for (const auto& shot : shots) {
            std::vector<std::uint32_t> rgb;
            int width = 0, height = 0;
            ASSERT_TRUE(readPng(shot.string(), rgb, width, height)) << shot;
            // A shot may match any frame; the time at which it was taken is not checked here.
            EXPECT_NE(std::find(frames.begin(), frames.end(), rgb), frames.end()) << shot.filename() << " is no frame";
        }
    }
}

// The output of a command, its errors included, and whether it exited with 0.
bool run(const std::string& command, std::string& output) {
    // Anything but 0, so a status that was never filled in counts as a failure.
    int status = -1;
    output = console::testing::commandOutput(command + " 2>&1", &status);
    return status == 0;
}

TEST(RecorderFile, ImageMagickReadsTheRecording) {
    std::string output;
    if (!run("identify -version", output)) GTEST_SKIP() << "ImageMagick's identify is not installed";
    const std::vector<Step> steps = {{0, kBox, 4}, {kSecond, kBox, 2}, {kSecond + kSecond / 2, {0, 0, 9, 9}, 3}};
    recordAndCheck(tempPath("magick.png"), steps, 2 * kSecond);
    // A PNG reader without animation sees the default image, without complaint.
    ASSERT_TRUE(run("identify " + tempPath("magick.png"), output)) << output;
    EXPECT_NE(output.find("PNG 640x480 640x480+0+0"), std::string::npos) << output;
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
}

TEST(RecorderFile, OpenExplainsWhatIsWrong) {
    // One recorder goes through all the steps, so their order matters: the refused opens must
    // leave it closed and still able to open a proper name later.
    Recorder recorder;
    std::string why;
    for (const char* name : {"movie.avi", "movie.gif", "movie"}) {
        // Cleared each time, so that the message of an earlier refusal can't satisfy the check.
        why.clear();
        EXPECT_FALSE(recorder.open(tempPath(name), why)) << name;
        EXPECT_NE(why.find(".png"), std::string::npos) << why;
        EXPECT_FALSE(std::filesystem::exists(tempPath(name))) << name << " was created";
    }
    EXPECT_FALSE(recorder.acceptsName(tempPath("movie.gif"), why));
    // The ending is matched without regard to case, and .apng is taken as well as .png.
    EXPECT_TRUE(recorder.acceptsName(tempPath("movie.APNG"), why)) << why;
    why.clear();
    EXPECT_FALSE(recorder.open("/nonexistent-folder/movie.png", why));
    EXPECT_NE(why.find("/nonexistent-folder/movie.png"), std::string::npos) << why;
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_FALSE(recorder.close(kSecond)) << "nothing to close";
    EXPECT_TRUE(recorder.open(tempPath("upper.PNG"), why)) << why;
    why.clear();
    // Refused while upper.PNG is open, and the close below shows that the refusal did not disturb
    // that recording.
    EXPECT_FALSE(recorder.open(tempPath("second.png"), why)) << "one recording at a time";
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(recorder.close(kSecond));
}

TEST(RecorderFile, AnUnclosedRecordingIsFinishedAtTheLastPicture) {
    const std::string path = tempPath("unclosed.png");
    Picture screen(kPixels, 5);
    {
        // The scope ends without a close, so the recorder's destructor has to finish the file
        // before it is read.
        Recorder recorder;
        std::string why;
        ASSERT_TRUE(recorder.open(path, why)) << why;
        recorder.show(0, screen.data(), console::Area::whole());
        // Nothing has changed and the area is empty, yet this show still counts as time: it moves
        // the end to one second, which gives the single frame its 60 sixtieths.
        recorder.show(kSecond, screen.data(), console::Area{});
    }
    const Animation animation = readApng(path);
    ASSERT_EQ(animation.frames.size(), 1u);
    EXPECT_EQ(animation.frames[0].picture, screen);
    EXPECT_EQ(frameEnds(animation), std::vector<std::uint64_t>{60});
}

}  // namespace
}  // namespace console
