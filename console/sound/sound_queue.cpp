/*
 * Stores queued sounds as bytes in a ring described by a start offset and a byte count: put writes
 * just past the used bytes, and take moves the start on without erasing anything.
 */
#include "console/sound/sound_queue.h"

namespace console {

SoundQueue::SoundQueue() : block_(new std::uint8_t[kBlockBytes]()) {}

bool SoundQueue::put(const SoundEntry& entry) {
    if (full()) return false;
    const std::uint8_t bytes[kEntryBytes] = {
        entry.kind,
        static_cast<std::uint8_t>(entry.duration & 0xFF),
        static_cast<std::uint8_t>(entry.duration >> 8),
        static_cast<std::uint8_t>(entry.divisor & 0xFF),
        static_cast<std::uint8_t>(entry.divisor >> 8),
    };
    // 192 is no multiple of 5, so an entry may straddle the ring's end: with first_ 5 and used_
    // 185 its bytes go to 190, 191, 0, 1 and 2.
    for (std::size_t i = 0; i < kEntryBytes; ++i) block_[(first_ + used_ + i) % kRingBytes] = bytes[i];
    used_ += kEntryBytes;
    // Only the counters are atomic; first_ and used_ are plain, so calls that change the ring must
    // not overlap.
    if (entry.kind == 1) waiting.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::optional<SoundEntry> SoundQueue::front() const {
    if (used_ < kEntryBytes) return std::nullopt;
    std::uint8_t bytes[kEntryBytes];
    for (std::size_t i = 0; i < kEntryBytes; ++i) bytes[i] = block_[(first_ + i) % kRingBytes];
    return SoundEntry{bytes[0], static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8),
                      static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8)};
}

std::optional<SoundEntry> SoundQueue::take() {
    auto entry = front();
    if (!entry) return std::nullopt;
    first_ = (first_ + kEntryBytes) % kRingBytes;
    used_ -= kEntryBytes;
    if (entry->kind == 1) waiting.fetch_sub(1, std::memory_order_relaxed);
    return entry;
}

void SoundQueue::clear() {
    first_ = used_ = 0;
    waiting.store(0, std::memory_order_relaxed);
    remaining.store(0, std::memory_order_relaxed);
}

}  // namespace console
