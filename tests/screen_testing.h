// What the screen tests share: the pixels a screen has lit, and the error a call stops with.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "console/report/runtime_error.h"
#include "console/screen/screen.h"

namespace console::testing {

using Pixels = std::set<std::pair<int, int>>;

inline Pixels lit(const Screen& screen) {
    Pixels out;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            if (screen.pixel(x, y) != 0) out.insert({x, y});
        }
    }
    return out;
}

template <class F>
ErrorCode errorOf(F&& call) {
    try {
        call();
    } catch (const RuntimeError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no RuntimeError thrown";
    return ErrorCode::OutOfMemory;
}

}  // namespace console::testing
