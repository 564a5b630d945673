// The number of the run-time error a call stops with.
#pragma once

#include <gtest/gtest.h>

#include "console/control/runtime_error.h"

namespace console::testing {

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
