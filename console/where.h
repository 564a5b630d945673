// Where a console call was made: the line and column of the calling code, for the address
// in an error report. A default argument `Where where = Where::current()` takes the
// caller's position.
//
// std::source_location where the standard library has it; otherwise (clang with g++'s
// library, or a library without the header) the compilers' builtins. Lines agree between the
// two; columns are each compiler's own (g++ places a call at its opening parenthesis, clang
// at its first character), so the address of one call can differ between compilers. g++ has
// no __builtin_COLUMN, but its library has std::source_location.
#pragma once

#if __has_include(<source_location>)
#include <source_location>
#endif
#include <cstdint>

namespace console {

#if defined(__has_builtin)
#if __has_builtin(__builtin_COLUMN)
#define CONSOLE_CALL_COLUMN __builtin_COLUMN()
#endif
#endif
#ifndef CONSOLE_CALL_COLUMN
#define CONSOLE_CALL_COLUMN 0
#endif

#if defined(__cpp_lib_source_location) && !defined(CONSOLE_WHERE_FROM_BUILTINS)
using Where = std::source_location;
#else
class Where {
public:
    static constexpr Where current(std::uint_least32_t line = __builtin_LINE(),
                                   std::uint_least32_t column = CONSOLE_CALL_COLUMN,
                                   const char* file = __builtin_FILE()) noexcept {
        Where where;
        where.line_ = line;
        where.column_ = column;
        where.file_ = file;
        return where;
    }
    constexpr Where() noexcept = default;
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }
    constexpr const char* file_name() const noexcept { return file_; }

private:
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
    const char* file_ = "";
};
#endif

}  // namespace console
