// The keyboard's type-ahead buffer: keys wait here, oldest first, until pollKey takes them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "console/types.h"

namespace console {

class TypeAhead {
public:
    // A PC keyboard buffer holds 15 keys; further keys are dropped until there is room.
    static constexpr std::size_t kCapacity = 15;

    bool push(const KeyText& key) {
        if (count_ == kCapacity) return false;
        keys_[(first_ + count_) % kCapacity] = key;
        ++count_;
        return true;
    }
    std::optional<KeyText> pop() {
        if (count_ == 0) return std::nullopt;
        KeyText key = std::move(keys_[first_]);
        first_ = (first_ + 1) % kCapacity;
        --count_;
        return key;
    }
    void clear() { first_ = count_ = 0; }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

private:
    std::array<KeyText, kCapacity> keys_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

}  // namespace console
