// The screen recording: 60 Hz sampling, merging of still frames, changed rectangles, and
// the encoder. PNG frames are 4-bit palette rows, filter 0, deflated by zlib; the file is
// written in commits, each complete with its end marker, once its default image (the
// picture a viewer without animation shows) is known.
#include "console/screen/recorder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "console/screen/palette.h"
#include "console/screen/screen.h"

namespace console {

class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    // The next frame: `picture` (the whole screen) differs from the previous frame only
    // inside `area`, and stays for `sixtieths` sixtieths of a second.
    virtual void frame(const std::uint8_t* picture, Area area, std::uint64_t sixtieths) = 0;
    // The picture that stands for the whole recording where it is not played (a plain
    // viewer, a thumbnail), given once, before finish().
    virtual void defaultImage(const std::uint8_t* picture) { (void)picture; }
    // Makes the file complete as it stands (end marker, frame count) and flushes it, so that
    // a run killed from now on leaves a file that can be read; the next frame goes on from
    // there.
    virtual void checkpoint() = 0;
    // Completes and closes the file; false if anything could not be written.
    virtual bool finish() = 0;
    virtual void onLoss(const Recorder::LossReport& lost) = 0;
};

namespace {

constexpr std::size_t kPixels = std::size_t{kScreenWidth} * kScreenHeight;
// A frame that changes nothing, to carry the rest of a delay too long for one frame.
constexpr Area kNoChange{0, 0, 1, 1};
constexpr std::uint64_t kFramesPerSecond = 60;
// The default image is the first picture that stays this long: the finished start picture
// of a program that draws one and waits, not the black screen it starts from or a picture
// half drawn. A recording that has not kept still that long by kLongestWait takes the
// picture it has then, so that its first checkpoint can come.
constexpr std::uint64_t kStillFrames = kFramesPerSecond / 2;
constexpr std::uint64_t kLongestWait = kFramesPerSecond;
// The file is made complete (as if the run ended there) once a second of the recording.
constexpr std::uint64_t kCheckpointFrames = kFramesPerSecond;

std::uint8_t paletteIndex(std::uint8_t value) { return value < kPaletteSize ? value : kPaletteSize - 1; }

// The file being written, in commits: what the writer puts waits in memory until the next
// commit, which writes it with the file's end (`tail`) and flushes, so that at every moment
// the file on disk is complete up to a commit. The next commit writes over that tail. After
// the first failure nothing more is written: the failure is told once, and finish() cuts
// the file back to the last commit that reached the disk.
class OutputFile {
public:
    bool open(const std::string& path, std::string& why) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) why = path + ": " + std::strerror(errno);
        path_ = path;
        return file_ != nullptr;
    }
    ~OutputFile() {
        if (file_) std::fclose(file_);
    }
    void onLoss(const Recorder::LossReport& lost) { lost_ = lost; }
    void put(const std::vector<std::uint8_t>& data) { pending_.insert(pending_.end(), data.begin(), data.end()); }
    // Where the next byte put will stand in the file.
    long size() const { return committed_ + long(pending_.size()); }
    // Overwrites bytes already in the file or in memory, at `offset`, at the next commit.
    void patch(long offset, const std::vector<std::uint8_t>& bytes) { patches_.emplace_back(offset, bytes); }

    bool commit(const std::vector<std::uint8_t>& tail) {
        if (failed_) return false;
        for (auto& [offset, bytes] : patches_) {
            if (offset >= committed_) {
                std::copy(bytes.begin(), bytes.end(), pending_.begin() + (offset - committed_));
                continue;
            }
            if (std::fseek(file_, offset, SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
                return fail(errno);
        }
        patches_.clear();
        if (std::fseek(file_, committed_, SEEK_SET) != 0) return fail(errno);
        if (!write(pending_) || !write(tail) || std::fflush(file_) != 0) return fail(errno);
        committed_ += long(pending_.size());
        pending_.clear();
        confirmed_ = committed_;
        confirmedTail_ = tail;
        return true;
    }
    bool failed() const { return failed_; }
    // Nothing more goes to the file; the first failure is told.
    bool fail(int error = EIO) {
        if (!failed_ && lost_) lost_(path_, std::strerror(error ? error : EIO));
        failed_ = true;
        return false;
    }

    // Completes the file: a last commit, or after a failure the file cut back to its last
    // confirmed commit with that commit's tail; then closed. A file that cannot be made
    // whole so (no commit reached the disk) is removed, as a failed shot is. False if
    // anything was lost.
    bool finish(const std::vector<std::uint8_t>& tail, const std::vector<std::pair<long, std::vector<std::uint8_t>>>& rescue) {
        commit(tail);
        bool whole = !failed_;
        if (failed_ && confirmed_ > 0) {
            std::fflush(file_);
            std::clearerr(file_);
            whole = ftruncate(fileno(file_), confirmed_) == 0 && std::fseek(file_, confirmed_, SEEK_SET) == 0 &&
                    write(confirmedTail_);
            for (const auto& [offset, bytes] : rescue) whole = whole && std::fseek(file_, offset, SEEK_SET) == 0 && write(bytes);
            whole = whole && std::fflush(file_) == 0;
        }
        struct stat written {};
        const bool regular = fstat(fileno(file_), &written) == 0 && S_ISREG(written.st_mode);
        if (std::fclose(file_) != 0) fail(errno);
        file_ = nullptr;
        if (!whole && regular) removeWritten(written);
        return !failed_;
    }

private:
    // Removes the file written, the one behind any links of the path, and nothing else.
    void removeWritten(const struct stat& written) const {
        std::error_code error;
        const std::filesystem::path file = std::filesystem::canonical(path_, error);
        struct stat now {};
        if (!error && stat(file.c_str(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino)
            std::filesystem::remove(file, error);
    }

    bool write(const std::vector<std::uint8_t>& bytes) {
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    }

    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
    Recorder::LossReport lost_;
    std::vector<std::uint8_t> pending_;
    std::vector<std::pair<long, std::vector<std::uint8_t>>> patches_;
    long committed_ = 0;                       // bytes before the tail of the last commit
    long confirmed_ = 0;                       // the same, of the last commit that was flushed
    std::vector<std::uint8_t> confirmedTail_;  // that commit's tail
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

std::vector<std::uint8_t> chunkBytes(const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(data.size() + 12);
    putBig32(bytes, std::uint32_t(data.size()));
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    putBig32(bytes, std::uint32_t(crc32(0, bytes.data() + 4, uInt(data.size() + 4))));
    return bytes;
}

// The default image (IDAT, outside the animation) must come before the first animation
// frame's data (fdAT): frames wait in memory until it is known. The file's tail is the
// IEND chunk; each commit also brings acTL's frame count up to date.
class PngWriter final : public FrameWriter {
public:
    bool open(const std::string& path, std::string& why) {
        if (!file_.open(path, why)) return false;
        file_.put({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        std::vector<std::uint8_t> header;
        putBig32(header, kScreenWidth);
        putBig32(header, kScreenHeight);
        header.insert(header.end(), {4, 3, 0, 0, 0});  // 4-bit palette, deflate, filters, no interlace
        file_.put(chunkBytes("IHDR", header));
        std::vector<std::uint8_t> palette;
        for (const auto& colour : kPalette) palette.insert(palette.end(), colour, colour + 3);
        file_.put(chunkBytes("PLTE", palette));
        animationControlAt_ = file_.size();
        file_.put(animationControl(0));
        return true;
    }

    void defaultImage(const std::uint8_t* picture) override {
        if (defaultWritten_) return;
        pack(picture, Area::whole());
        file_.put(chunkBytes("IDAT", packed_));
        defaultWritten_ = true;
        checkpoint();
    }

    void frame(const std::uint8_t* picture, Area area, std::uint64_t sixtieths) override {
        bool first = true;
        for (const auto& [numerator, denominator] : pngDelays(sixtieths)) {
            frameControl(first ? area : kNoChange, numerator, denominator);
            frameData(picture, first ? area : kNoChange);
            first = false;
        }
    }

    void checkpoint() override {
        if (!defaultWritten_) return;
        file_.put(frames_);
        frames_.clear();
        file_.patch(animationControlAt_, animationControl(frameCount_));
        if (file_.commit(chunkBytes("IEND", {}))) confirmedFrames_ = frameCount_;
    }

    bool finish() override {
        if (defaultWritten_) checkpoint();
        else file_.fail();  // the recorder always gives one
        // After a failure the file goes back to its last confirmed commit: its frame count.
        return file_.finish(chunkBytes("IEND", {}), {{animationControlAt_, animationControl(confirmedFrames_)}});
    }

    void onLoss(const Recorder::LossReport& lost) override { file_.onLoss(lost); }

private:
    static std::vector<std::uint8_t> animationControl(std::uint32_t frames) {
        std::vector<std::uint8_t> data;
        putBig32(data, frames);
        putBig32(data, 0);  // loop forever
        return chunkBytes("acTL", data);
    }

    void frameControl(Area area, std::uint16_t numerator, std::uint16_t denominator) {
        std::vector<std::uint8_t> data;
        putBig32(data, sequence_++);
        putBig32(data, std::uint32_t(area.width()));
        putBig32(data, std::uint32_t(area.height()));
        putBig32(data, std::uint32_t(area.left));
        putBig32(data, std::uint32_t(area.top));
        putBig16(data, numerator);
        putBig16(data, denominator);
        data.push_back(0);  // dispose: leave the frame in place
        data.push_back(0);  // blend: replace the area
        const auto bytes = chunkBytes("fcTL", data);
        frames_.insert(frames_.end(), bytes.begin(), bytes.end());
    }

    // The area's rows, two pixels a byte behind a filter byte of 0, deflated, into packed_.
    void pack(const std::uint8_t* picture, Area area) {
        const int rowBytes = (area.width() + 1) / 2;
        rows_.assign(std::size_t(area.height()) * (rowBytes + 1), 0);
        std::uint8_t* out = rows_.data();
        for (int y = area.top; y < area.top + area.height(); ++y) {
            const std::uint8_t* row = picture + std::size_t(y) * kScreenWidth + area.left;
            ++out;  // filter type 0
            for (int i = 0; i < area.width(); ++i)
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
    }

    void frameData(const std::uint8_t* picture, Area area) {
        pack(picture, area);
        ++frameCount_;
        std::vector<std::uint8_t> data;
        data.reserve(packed_.size() + 4);
        putBig32(data, sequence_++);
        data.insert(data.end(), packed_.begin(), packed_.end());
        const auto bytes = chunkBytes("fdAT", data);
        frames_.insert(frames_.end(), bytes.begin(), bytes.end());
    }

    OutputFile file_;
    long animationControlAt_ = 0;
    std::uint32_t sequence_ = 0;
    std::uint32_t frameCount_ = 0;       // frames made so far
    std::uint32_t confirmedFrames_ = 0;  // frames in the file at the last confirmed commit
    bool defaultWritten_ = false;
    std::vector<std::uint8_t> frames_;   // frame chunks not yet given to the file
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
    writer->onLoss(lost_);
    if (!writer->open(path, why)) return false;
    writer_ = std::move(writer);
    shown_.assign(kPixels, 0);
    run_.assign(kPixels, 0);
    written_.assign(kPixels, 0);
    shownFresh_ = false;
    anyWritten_ = false;
    defaultChosen_ = false;
    lastCheckpoint_ = 0;
    nextTick_ = 0;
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
    if (!defaultChosen_ && (nextFrame_ - runStart_ >= kStillFrames || nextFrame_ >= kLongestWait)) {
        writer_->defaultImage(run_.data());
        defaultChosen_ = true;
    }
    if (defaultChosen_ && nextFrame_ >= lastCheckpoint_ + kCheckpointFrames) {
        writer_->checkpoint();
        lastCheckpoint_ = nextFrame_;
    }
}

void Recorder::tick(Clocks at) {
    if (isOpen() && at >= nextTick_) {
        advance(at);
        nextTick_ = at + kClocksPerSecond / kFramesPerSecond;
    }
}

void Recorder::writeRun() {
    if (nextFrame_ == runStart_) return;
    Area area = anyWritten_ ? differingArea(written_.data(), run_.data()) : Area::whole();
    if (area.empty()) area = kNoChange;
    writer_->frame(run_.data(), area, nextFrame_ - runStart_);
    written_ = run_;
    anyWritten_ = true;
}

bool Recorder::close(Clocks at) {
    if (!isOpen()) return false;
    advance(at);
    if (nextFrame_ == 0) advance(1);  // a file holds at least one frame
    writeRun();
    if (!defaultChosen_) writer_->defaultImage(run_.data());
    const bool ok = writer_->finish();
    writer_.reset();
    return ok;
}

}  // namespace console
