// The sound queue: a small ring of entries that the sound timer plays in the background.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace console {

// One queued sound.
struct SoundEntry {
    std::uint8_t kind = 1;        // 1: counted (a tone, a note's sounding part, a pause); 0: a note's gap
    std::uint16_t duration = 0;   // in sound ticks
    std::uint16_t divisor = 18;   // the speaker sounds 1193180 / divisor Hz; 18 is silence
    friend bool operator==(const SoundEntry&, const SoundEntry&) = default;
};

// The ring of 5-byte entries (kind, duration, divisor; low bytes first) in 192 bytes of a
// 256-byte block. A new entry is taken only while at most 187 bytes are in use, so the ring
// holds 38 entries.
class SoundQueue {
public:
    static constexpr std::size_t kBlockBytes = 256;
    static constexpr std::size_t kRingBytes = 192;
    static constexpr std::size_t kEntryBytes = 5;
    static constexpr std::size_t kTakeLimit = 187;

    // Obtains the block; throws std::bad_alloc if it cannot.
    SoundQueue();

    bool full() const { return used_ > kTakeLimit; }
    bool empty() const { return used_ == 0; }
    std::size_t usedBytes() const { return used_; }

    // Appends an entry unless the ring is full; a counted entry adds to `waiting`.
    bool put(const SoundEntry& entry);
    // The oldest entry, left in the ring.
    std::optional<SoundEntry> front() const;
    // Takes the oldest entry; a counted one takes from `waiting`.
    std::optional<SoundEntry> take();
    // Empties the ring; waiting and remaining go to 0.
    void clear();

    // Counted entries that have not begun, and the sound ticks left of the one sounding.
    // Read by the foreground wait without holding the timer off.
    std::atomic<std::uint16_t> waiting{0};
    std::atomic<std::uint16_t> remaining{0};

    // Busy while waiting or remaining, bit by bit, is 2 or more.
    bool busy() const { return (waiting.load(std::memory_order_relaxed) | remaining.load(std::memory_order_relaxed)) >= 2; }

private:
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t first_ = 0;  // byte offset of the oldest entry in the ring
    std::size_t used_ = 0;
};

}  // namespace console
