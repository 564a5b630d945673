// A misused console operation stops the program with one of these numbered errors.
#pragma once

#include <stdexcept>
#include <string>

namespace console {

enum class ErrorCode : int {
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
};

const char* errorMessage(ErrorCode code);

// Thrown by the failing operation; the program's run catches it, reports it and ends.
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(ErrorCode code) : std::runtime_error(errorMessage(code)), code_(code) {}
    ErrorCode code() const { return code_; }

private:
    ErrorCode code_;
};

inline const char* errorMessage(ErrorCode code) {
    switch (code) {
    case ErrorCode::IllegalFunctionCall: return "Illegal function call";
    case ErrorCode::Overflow: return "Overflow";
    case ErrorCode::OutOfMemory: return "Out of memory";
    }
    return "Illegal function call";
}

}  // namespace console
