/*
 * Renders speaker events into 16-bit mono samples and streams them into a WAV file. sound() and
 * off() first write the samples up to kLookahead before the event, then pass the change to wave_;
 * close() writes the rest. A null file_ means the recording has ended, and later events are
 * ignored. A failed write ends it in fail(), a full file in stopFull(), and both tell lost_ if it
 * is set.
 */
#include "console/platform/offscreen/wav_speaker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace console::platform {

namespace {

constexpr std::uint32_t kHeaderBytes = 44;

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// The RIFF header of a mono 16-bit PCM file with `dataBytes` of samples.
std::array<std::uint8_t, kHeaderBytes> header(std::uint32_t dataBytes) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    std::copy_n("RIFF", 4, h.begin());
    // The RIFF size leaves out its own first 8 bytes: one second of sound is 96000 data bytes, so
    // 36 + 96000 = 96036. The cap keeps the sum from wrapping near 4 GiB.
    put32(&h[4], dataBytes <= 0xFFFFFFFFu - 36 ? 36 + dataBytes : 0xFFFFFFFFu);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    put32(&h[16], 16);                                // format chunk size
    put16(&h[20], 1);                                 // PCM
    put16(&h[22], 1);                                 // mono
    put32(&h[24], SquareWave::kSampleRate);
    put32(&h[28], SquareWave::kSampleRate * 2);       // bytes a second
    put16(&h[32], 2);                                 // bytes a frame
    put16(&h[34], 16);                                // bits a sample
    std::copy_n("data", 4, h.begin() + 36);
    put32(&h[40], dataBytes);
    return h;
}

}  // namespace

// The header is brought up to date after each second of sound.
constexpr std::uint64_t kCheckpointSamples = SquareWave::kSampleRate;

WavSpeaker::WavSpeaker(const std::string& path, std::uint64_t mostSamples)
    : path_(path), mostSamples_(std::min(mostSamples, kMostSamples)), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot create the sound file " + path + ": " + std::strerror(errno));
    // Samples go out in writes of this size rather than a few kilobytes each; the header's
    // update every second still flushes all before it.
    std::setvbuf(file_, fileBuffer_.data(), _IOFBF, fileBuffer_.size());
    // Flushing an empty file's header at once makes an unwritable disk fail here, not at the first
    // sound.
    const auto h = header(0);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size() || std::fflush(file_) != 0) {
        // fclose may change errno, so it is saved first. The destructor does not run after a
        // throwing constructor, so the file is closed here.
        const int error = errno;
        std::fclose(file_);
        file_ = nullptr;
        throw std::runtime_error("cannot write the sound file " + path + ": " + std::strerror(error));
    }
}

bool WavSpeaker::writeHeader() {
    const auto h = header(static_cast<std::uint32_t>(std::min<std::uint64_t>(written_ * 2, 0xFFFFFFFFu)));
    // Ends at the end of the file, so that the next samples append instead of overwriting the
    // start.
    return std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
           std::fwrite(h.data(), 1, h.size(), file_) == h.size() && std::fseek(file_, 0, SEEK_END) == 0 &&
           std::fflush(file_) == 0;
}

void WavSpeaker::fail(int error) {
    if (lost_) lost_(path_, std::strerror(error));
    // What reached the file stays, cut to whole samples, with sizes that say so.
    std::fflush(file_);
    struct stat info {};
    if (fstat(fileno(file_), &info) == 0 && info.st_size >= static_cast<off_t>(kHeaderBytes)) {
        // The file's real size counts, not what was handed to fwrite. With 1045 bytes, 1001 are
        // data: 500 samples stay and the odd byte is cut.
        written_ = static_cast<std::uint64_t>(info.st_size - kHeaderBytes) / 2;
        if (ftruncate(fileno(file_), static_cast<off_t>(kHeaderBytes + written_ * 2)) == 0) writeHeader();
    }
    std::fclose(file_);
    file_ = nullptr;
}

void WavSpeaker::stopFull() {
    if (!writeHeader()) return fail(errno);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!lost_) return;
    if (!closed) return lost_(path_, std::strerror(errno));
    // "12 h 25 min 39 s", "2 s": the whole seconds the file holds.
    const std::uint64_t seconds = mostSamples_ / SquareWave::kSampleRate;
    // 44739 seconds give 12 h, 745 % 60 = 25 min and 39 s.
    std::string length;
    if (seconds >= 3600) length += std::to_string(seconds / 3600) + " h ";
    if (seconds >= 60) length += std::to_string(seconds / 60 % 60) + " min ";
    length += std::to_string(seconds % 60) + " s";
    lost_(path_, "the WAV format holds no more than " + length + " of sound");
}

WavSpeaker::~WavSpeaker() {
    if (file_) close(last_);
}

// `samples` is a position from the start of the sound, not a count; one already passed writes
// nothing.
void WavSpeaker::writeUpTo(std::uint64_t samples) {
    const std::uint64_t end = std::min(samples, mostSamples_);
    while (file_ && wave_.position() < end && !halted_.load(std::memory_order_relaxed)) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - wave_.position(), buffer_.size()));
        wave_.render(buffer_.data(), n);
        // The file is little-endian whatever the machine is.
        for (std::size_t i = 0; i < n; ++i) put16(&bytes_[2 * i], static_cast<std::uint16_t>(buffer_[i]));
        if (std::fwrite(bytes_.data(), 2, n, file_) != n) return fail(errno);
        written_ += n;
        if (written_ - checkpoint_ >= kCheckpointSamples) {
            if (!writeHeader()) return fail(errno);
            checkpoint_ = written_;
        }
    }
    // A request that ends exactly at the limit leaves the file open; only sound beyond it stops
    // the recording.
    if (file_ && samples > mostSamples_ && wave_.position() == mostSamples_) stopFull();
}

void WavSpeaker::sound(Clocks at, std::uint16_t divisor) {
    if (!file_) return;
    // Time never runs backwards here: an event earlier than the last one is taken at the last
    // one's time.
    last_ = std::max(last_, at);
    // Written samples cannot be changed, so those within kLookahead of the event wait until wave_
    // knows of it. The test keeps the subtraction from wrapping near the start.
    if (last_ > SquareWave::kLookahead) writeUpTo(SquareWave::samplesBefore(last_ - SquareWave::kLookahead));
    wave_.sound(last_, divisor);
}

void WavSpeaker::off(Clocks at) {
    if (!file_) return;
    last_ = std::max(last_, at);
    if (last_ > SquareWave::kLookahead) writeUpTo(SquareWave::samplesBefore(last_ - SquareWave::kLookahead));
    wave_.off(last_);
}

void WavSpeaker::close(Clocks at) {
    if (!file_) return;
    last_ = std::max(last_, at);
    wave_.off(last_);
    writeUpTo(SquareWave::samplesBefore(last_));
    // writeUpTo may have closed the file itself, through fail() or stopFull().
    if (!file_) return;
    if (!writeHeader()) return fail(errno);
    if (std::fclose(file_) != 0) {
        file_ = nullptr;
        if (lost_) lost_(path_, std::strerror(errno));
        return;
    }
    file_ = nullptr;
}

}  // namespace console::platform
