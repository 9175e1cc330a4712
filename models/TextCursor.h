#pragma once

#include <cstddef>
#include <cstdint>

// How reading one decimal number went.
enum class NumberRead
{
    ok,
    notANumber,   // no number at the position
    tooLarge,     // a number whose magnitude the type cannot hold (value: infinity of its sign)
    tooSmall      // a non-zero number that would become zero (value: zero of its sign)
};

// Reads one number at [begin, end): an optional "-", then "inf", "infinity" or "nan" (any case,
// "nan" optionally followed by "(chars)"), or decimal digits with an optional "." and exponent.
// No leading blanks or "+" (callers skip those), no hexadecimal. The value is correctly rounded.
// On ok, next points past the number; otherwise next is begin. A value is stored on ok, and an
// infinity or a signed zero on tooLarge or tooSmall.
NumberRead readDecimalNumber (const char* begin, const char* end, float& value, const char*& next) noexcept;
NumberRead readDecimalNumber (const char* begin, const char* end, double& value, const char*& next) noexcept;

// A position in text held in memory, with number readers that never cross a line end: the
// readable text is [pos, end). Blanks are space, tab and CR; LF is never a blank.
struct TextCursor
{
    const char* pos = nullptr;
    const char* end = nullptr;

    TextCursor() = default;
    TextCursor (const void* data, size_t size) noexcept
        : pos (static_cast<const char*> (data)), end (pos + size) {}

    static bool isBlankChar (char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

    void skipBlanks() noexcept
    {
        while (pos < end && isBlankChar (*pos))
            ++pos;
    }

    bool atLineEnd() const noexcept { return pos >= end || *pos == '\n'; }

    // Moves past the next LF, or to the end when there is none.
    void skipLine() noexcept;

    // True when the text at pos is the keyword followed by a blank (pos does not move).
    bool matchKeyword (const char* keyword) const noexcept;

    // Skips blanks and one "+", then reads a number. On failure out is untouched, except that an
    // out-of-range number stores an infinity or a zero of its sign; pos then stays at the number.
    bool parseFloat (float& out) noexcept;

    // Skips one "+" (no blanks), then an optional "-" and decimal digits that fit a signed
    // 32-bit integer. On failure out is untouched and pos stays after the "+".
    bool parseInt (int& out) noexcept;
};
