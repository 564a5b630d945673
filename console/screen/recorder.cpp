// The screen recording: 60 Hz sampling, merging of still frames, changed rectangles, and
// the encoder. PNG frames are 4-bit palette rows, filter 0, deflated by zlib, written
// straight to the file; the frame count in acTL is patched at the end, so the file must be
// seekable.
#include "console/screen/recorder.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/screen/palette.h"
#include "console/screen/screen.h"

namespace console {

class FrameWriter {
public:
    // A rectangle of the screen, in pixels.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    virtual ~FrameWriter() = default;
    // The next frame: `picture` (the whole screen) differs from the previous frame only
    // inside `area`, and stays for `sixtieths` sixtieths of a second.
    virtual void frame(const std::uint8_t* picture, Area area, std::uint64_t sixtieths) = 0;
    // Completes and closes the file; false if anything could not be written.
    virtual bool finish() = 0;
};

namespace {

using Area = FrameWriter::Area;

constexpr std::size_t kPixels = std::size_t{kScreenWidth} * kScreenHeight;
constexpr Area kWholeScreen{0, 0, kScreenWidth, kScreenHeight};
// A frame that changes nothing, to carry the rest of a delay too long for one frame.
constexpr Area kNoChange{0, 0, 1, 1};
constexpr std::uint64_t kFramesPerSecond = 60;

std::uint8_t paletteIndex(std::uint8_t value) { return value < kPaletteSize ? value : kPaletteSize - 1; }

// The bounding rectangle of the pixels that differ; width 0 if none do.
Area changedArea(const std::uint8_t* before, const std::uint8_t* after) {
    int top = -1;
    int bottom = -1;
    int left = kScreenWidth;
    int right = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* a = before + std::size_t(y) * kScreenWidth;
        const std::uint8_t* b = after + std::size_t(y) * kScreenWidth;
        if (std::memcmp(a, b, kScreenWidth) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        int first = 0;
        while (a[first] == b[first]) ++first;
        int last = kScreenWidth - 1;
        while (a[last] == b[last]) --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

class OutputFile {
public:
    bool open(const std::string& path, std::string& why) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) why = path + ": " + std::strerror(errno);
        return file_ != nullptr;
    }
    ~OutputFile() {
        if (file_) std::fclose(file_);
    }
    void put(const void* data, std::size_t size) {
        if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    }
    void put(const std::vector<std::uint8_t>& data) { put(data.data(), data.size()); }
    long position() const { return std::ftell(file_); }
    bool seek(long offset) { return std::fseek(file_, offset, SEEK_SET) == 0; }
    void fail() { failed_ = true; }
    bool close() {
        const bool ok = std::fclose(file_) == 0 && !failed_;
        file_ = nullptr;
        return ok;
    }

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

void putBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}
void putBig16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// Splits a delay into frame delays that fit 16 bits: {numerator, denominator} pairs.
std::vector<std::pair<std::uint16_t, std::uint16_t>> pngDelays(std::uint64_t sixtieths) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> delays;
    if (sixtieths <= 0xFFFF) {
        delays.emplace_back(std::uint16_t(sixtieths), std::uint16_t(kFramesPerSecond));
        return delays;
    }
    for (std::uint64_t seconds = sixtieths / kFramesPerSecond; seconds > 0;) {
        const std::uint64_t part = std::min<std::uint64_t>(seconds, 0xFFFF);
        delays.emplace_back(std::uint16_t(part), std::uint16_t(1));
        seconds -= part;
    }
    if (sixtieths % kFramesPerSecond != 0)
        delays.emplace_back(std::uint16_t(sixtieths % kFramesPerSecond), std::uint16_t(kFramesPerSecond));
    return delays;
}

class PngWriter final : public FrameWriter {
public:
    bool open(const std::string& path, std::string& why) {
        if (!file_.open(path, why)) return false;
        static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        file_.put(kSignature, sizeof kSignature);
        std::vector<std::uint8_t> header;
        putBig32(header, kScreenWidth);
        putBig32(header, kScreenHeight);
        header.insert(header.end(), {4, 3, 0, 0, 0});  // 4-bit palette, deflate, filters, no interlace
        chunk("IHDR", header);
        std::vector<std::uint8_t> palette;
        for (const auto& colour : kPalette) palette.insert(palette.end(), colour, colour + 3);
        chunk("PLTE", palette);
        animationControlAt_ = file_.position();
        if (animationControlAt_ < 0) {
            why = path + ": not a seekable file";
            return false;
        }
        animationControl();
        return true;
    }

    void frame(const std::uint8_t* picture, Area area, std::uint64_t sixtieths) override {
        bool first = true;
        for (const auto& [numerator, denominator] : pngDelays(sixtieths)) {
            frameControl(first ? area : kNoChange, numerator, denominator);
            frameData(picture, first ? area : kNoChange);
            first = false;
        }
    }

    bool finish() override {
        chunk("IEND", {});
        if (file_.seek(animationControlAt_))
            animationControl();
        else
            file_.fail();
        return file_.close();
    }

private:
    void chunk(const char* type, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> head;
        putBig32(head, std::uint32_t(data.size()));
        head.insert(head.end(), type, type + 4);
        file_.put(head);
        file_.put(data);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
        std::vector<std::uint8_t> tail;
        putBig32(tail, std::uint32_t(crc));
        file_.put(tail);
    }

    void animationControl() {
        std::vector<std::uint8_t> data;
        putBig32(data, frames_);
        putBig32(data, 0);  // loop forever
        chunk("acTL", data);
    }

    void frameControl(Area area, std::uint16_t numerator, std::uint16_t denominator) {
        std::vector<std::uint8_t> data;
        putBig32(data, sequence_++);
        putBig32(data, std::uint32_t(area.width));
        putBig32(data, std::uint32_t(area.height));
        putBig32(data, std::uint32_t(area.x));
        putBig32(data, std::uint32_t(area.y));
        putBig16(data, numerator);
        putBig16(data, denominator);
        data.push_back(0);  // dispose: leave the frame in place
        data.push_back(0);  // blend: replace the area
        chunk("fcTL", data);
    }

    // The area's rows, two pixels a byte behind a filter byte of 0, deflated; the first
    // frame is the default image (IDAT), later ones fdAT.
    void frameData(const std::uint8_t* picture, Area area) {
        const int rowBytes = (area.width + 1) / 2;
        rows_.assign(std::size_t(area.height) * (rowBytes + 1), 0);
        std::uint8_t* out = rows_.data();
        for (int y = area.y; y < area.y + area.height; ++y) {
            const std::uint8_t* row = picture + std::size_t(y) * kScreenWidth + area.x;
            ++out;  // filter type 0
            for (int i = 0; i < area.width; ++i)
                out[i / 2] |= std::uint8_t(paletteIndex(row[i]) << (i % 2 == 0 ? 4 : 0));
            out += rowBytes;
        }
        uLongf size = compressBound(uLong(rows_.size()));
        packed_.resize(size);
        if (compress2(packed_.data(), &size, rows_.data(), uLong(rows_.size()), Z_BEST_COMPRESSION) != Z_OK) {
            file_.fail();
            size = 0;
        }
        packed_.resize(size);
        if (frames_++ == 0) {
            chunk("IDAT", packed_);
            return;
        }
        std::vector<std::uint8_t> data;
        data.reserve(packed_.size() + 4);
        putBig32(data, sequence_++);
        data.insert(data.end(), packed_.begin(), packed_.end());
        chunk("fdAT", data);
    }

    OutputFile file_;
    long animationControlAt_ = -1;
    std::uint32_t sequence_ = 0;
    std::uint32_t frames_ = 0;
    std::vector<std::uint8_t> rows_;
    std::vector<std::uint8_t> packed_;
};

std::string extensionOf(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Which frame is the first to start at or after `at`: frame k starts at k/60 s.
std::uint64_t framesBefore(Clocks at) {
    return (at * kFramesPerSecond + kClocksPerSecond - 1) / kClocksPerSecond;
}

}  // namespace

Recorder::Recorder() = default;

bool Recorder::acceptsName(const std::string& path, std::string& why) {
    const std::string extension = extensionOf(path);
    if (extension == ".png" || extension == ".apng") return true;
    if (extension == ".gif")
        why = path + ": GIF is not written, it cannot hold 60 Hz frames; name an animated PNG (.png or .apng)";
    else
        why = path + ": the name must end in .png or .apng";
    return false;
}

Recorder::~Recorder() {
    if (isOpen()) close(lastAt_);
}

bool Recorder::open(const std::string& path, std::string& why) {
    if (isOpen()) {
        why = "a recording is already open";
        return false;
    }
    if (!acceptsName(path, why)) return false;
    auto writer = std::make_unique<PngWriter>();
    if (!writer->open(path, why)) return false;
    writer_ = std::move(writer);
    shown_.assign(kPixels, 0);
    run_.assign(kPixels, 0);
    written_.assign(kPixels, 0);
    shownFresh_ = false;
    anyWritten_ = false;
    nextFrame_ = 0;
    runStart_ = 0;
    lastAt_ = 0;
    return true;
}

void Recorder::show(Clocks at, const std::uint8_t* pixels) {
    if (!isOpen()) return;
    advance(at);
    std::memcpy(shown_.data(), pixels, kPixels);
    shownFresh_ = true;
}

void Recorder::advance(Clocks at) {
    at = std::max(at, lastAt_);
    lastAt_ = at;
    const std::uint64_t end = framesBefore(at);
    if (end <= nextFrame_) return;
    // Frames nextFrame_ .. end-1 all show shown_; a new picture starts a new run.
    if (shownFresh_) {
        shownFresh_ = false;
        if (std::memcmp(shown_.data(), run_.data(), kPixels) != 0) {
            writeRun();
            run_.swap(shown_);
            runStart_ = nextFrame_;
        }
    }
    nextFrame_ = end;
}

void Recorder::writeRun() {
    if (nextFrame_ == runStart_) return;
    Area area = anyWritten_ ? changedArea(written_.data(), run_.data()) : kWholeScreen;
    if (area.width == 0) area = kNoChange;
    writer_->frame(run_.data(), area, nextFrame_ - runStart_);
    written_ = run_;
    anyWritten_ = true;
}

bool Recorder::close(Clocks at) {
    if (!isOpen()) return false;
    advance(at);
    if (nextFrame_ == 0) advance(1);  // a file holds at least one frame
    writeRun();
    const bool ok = writer_->finish();
    writer_.reset();
    return ok;
}

}  // namespace console
