// The screen recording: 60 Hz sampling, merging of still frames, changed rectangles, and
// the encoder. PNG frames are 4-bit palette rows, filter 0, deflated by libdeflate (zlib
// where the build lacks it), each distinct frame once; the file is written in commits, each
// complete with its end marker, once its default image (the picture a viewer without
// animation shows) is known.
#include "console/screen/recorder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#if CONSOLE_WITH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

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

// Deflates a frame's rows into a zlib stream, the form of PNG's picture data. One compressor
// serves the whole recording, since setting one up costs as much as deflating a small frame.
// libdeflate's level 9 makes files 4 % larger than zlib's best level in a third of the time,
// and 18 % smaller than its own fastest levels; zlib's level 6, where the build has only
// zlib, makes them 15 % larger in a fifth of the time.
class Deflater {
public:
#if CONSOLE_WITH_LIBDEFLATE
    Deflater() : compressor_(libdeflate_alloc_compressor(9)) {}
    ~Deflater() {
        if (compressor_) libdeflate_free_compressor(compressor_);
    }
    // `out` gets the stream of `rows`; false if it could not be made.
    bool deflate(const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out) {
        if (!compressor_) return false;
        out.resize(libdeflate_zlib_compress_bound(compressor_, rows.size()));
        const std::size_t size = libdeflate_zlib_compress(compressor_, rows.data(), rows.size(), out.data(), out.size());
        out.resize(size);
        return size > 0;
    }

private:
    libdeflate_compressor* compressor_;
#else
    Deflater() { ready_ = deflateInit(&stream_, 6) == Z_OK; }
    ~Deflater() {
        if (ready_) deflateEnd(&stream_);
    }
    bool deflate(const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out) {
        if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
        out.resize(deflateBound(&stream_, uLong(rows.size())));
        stream_.next_in = const_cast<Bytef*>(rows.data());
        stream_.avail_in = uInt(rows.size());
        stream_.next_out = out.data();
        stream_.avail_out = uInt(out.size());
        const bool done = ::deflate(&stream_, Z_FINISH) == Z_STREAM_END;
        out.resize(done ? stream_.total_out : 0);
        return done;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
#endif
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

// The frames deflated lately, by their rows: a program that cycles through a few pictures
// (a saw's teeth going round, a figure's steps) has each of them deflated once. Deflating
// gives the same bytes for the same rows, so a frame found here is what deflating it again
// would give. Once the rows kept pass kKeptBytes all are forgotten: a cycle too long to keep
// whole still finds part of itself, where dropping the oldest alone would find none of it.
class PackedFrames {
public:
    static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

    // The deflated bytes of `rows` (whose hashOf is `hash`), or null if they are not kept.
    const std::vector<std::uint8_t>* find(const std::vector<std::uint8_t>& rows, std::uint64_t hash) const {
        const auto entry = entries_.find(hash);
        return entry != entries_.end() && entry->second.rows == rows ? &entry->second.packed : nullptr;
    }
    // Keeps `packed` as the stream of `rows`, in place of any rows of the same hash.
    void keep(const std::vector<std::uint8_t>& rows, std::uint64_t hash, const std::vector<std::uint8_t>& packed) {
        if (bytes_ + rows.size() > kKeptBytes) {
            entries_.clear();
            bytes_ = 0;
        }
        Entry& entry = entries_[hash];
        bytes_ += rows.size() - entry.rows.size();
        entry.rows = rows;
        entry.packed = packed;
    }

    // Four lanes of eight bytes, each multiplied and turned, so that a frame of 50 KB is
    // hashed in a few microseconds; the rows themselves decide a match.
    static std::uint64_t hashOf(const std::vector<std::uint8_t>& rows) {
        constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15u;
        std::uint64_t lanes[4] = {rows.size(), kOdd, ~kOdd, 0};
        const auto mix = [](std::uint64_t lane, std::uint64_t word) {
            lane = (lane ^ word) * kOdd;
            return lane << 31 | lane >> 33;
        };
        const std::uint8_t* p = rows.data();
        std::size_t left = rows.size();
        for (; left >= 32; p += 32, left -= 32)
            for (int k = 0; k < 4; ++k) {
                std::uint64_t word;
                std::memcpy(&word, p + 8 * k, 8);
                lanes[k] = mix(lanes[k], word);
            }
        for (int k = 0; left > 0; p += 8, k = (k + 1) % 4) {
            std::uint64_t word = 0;
            const std::size_t part = std::min<std::size_t>(left, 8);
            std::memcpy(&word, p, part);
            lanes[k] = mix(lanes[k], word);
            left -= part;
        }
        return mix(mix(mix(lanes[0], lanes[1]), lanes[2]), lanes[3]);
    }

private:
    struct Entry {
        std::vector<std::uint8_t> rows, packed;
    };

    std::unordered_map<std::uint64_t, Entry> entries_;
    std::size_t bytes_ = 0;
};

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
        const int width = area.width();
        const int rowBytes = (width + 1) / 2;
        rows_.resize(std::size_t(area.height()) * (rowBytes + 1));
        std::uint8_t* out = rows_.data();
        for (int y = area.top; y < area.top + area.height(); ++y) {
            const std::uint8_t* row = picture + std::size_t(y) * kScreenWidth + area.left;
            *out++ = 0;  // filter type 0
            for (int i = 0; i < width / 2; ++i)
                out[i] = std::uint8_t(paletteIndex(row[2 * i]) << 4 | paletteIndex(row[2 * i + 1]));
            if (width % 2 != 0) out[width / 2] = std::uint8_t(paletteIndex(row[width - 1]) << 4);
            out += rowBytes;
        }
        const std::uint64_t hash = PackedFrames::hashOf(rows_);
        if (const auto* known = packedFrames_.find(rows_, hash)) {
            packed_ = *known;
            return;
        }
        if (!deflater_.deflate(rows_, packed_)) {
            file_.fail();
            packed_.clear();
            return;
        }
        packedFrames_.keep(rows_, hash, packed_);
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
    Deflater deflater_;
    PackedFrames packedFrames_;
};

std::string extensionOf(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Copies the rows of `area` from `from` (a whole picture) into `to`.
void copyArea(std::vector<std::uint8_t>& to, const std::uint8_t* from, Area area) {
    if (area.empty()) return;
    for (int y = area.top; y < area.bottom; ++y) {
        const std::size_t at = std::size_t(y) * kScreenWidth + std::size_t(area.left);
        std::memcpy(to.data() + at, from + at, std::size_t(area.width()));
    }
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
    freshArea_ = {};
    unwrittenArea_ = {};
    anyShown_ = false;
    anyWritten_ = false;
    defaultChosen_ = false;
    lastCheckpoint_ = 0;
    nextTick_ = 0;
    nextFrame_ = 0;
    runStart_ = 0;
    lastAt_ = 0;
    return true;
}

void Recorder::show(Clocks at, const std::uint8_t* pixels, Area changed) {
    if (!isOpen()) return;
    advance(at);
    // Before the first picture the screen counts as black, whatever it held.
    if (!anyShown_) changed = Area::whole();
    anyShown_ = true;
    // An area reaching off the screen is taken as far as the screen goes.
    changed = {std::max(changed.left, 0), std::max(changed.top, 0), std::min(changed.right, kScreenWidth),
               std::min(changed.bottom, kScreenHeight)};
    copyArea(shown_, pixels, changed);
    freshArea_.join(changed);
}

void Recorder::advance(Clocks at) {
    at = std::max(at, lastAt_);
    lastAt_ = at;
    const std::uint64_t end = framesBefore(at);
    if (end <= nextFrame_) return;
    // Frames nextFrame_ .. end-1 all show shown_; a new picture starts a new run.
    if (!freshArea_.empty()) {
        const Area differing = differingArea(shown_.data(), run_.data(), freshArea_);
        freshArea_ = {};
        if (!differing.empty()) {
            writeRun();
            copyArea(run_, shown_.data(), differing);
            unwrittenArea_.join(differing);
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
    Area area = anyWritten_ ? differingArea(written_.data(), run_.data(), unwrittenArea_) : Area::whole();
    copyArea(written_, run_.data(), area);
    unwrittenArea_ = {};
    if (area.empty()) area = kNoChange;
    writer_->frame(run_.data(), area, nextFrame_ - runStart_);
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
