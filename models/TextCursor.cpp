/*
 * Reads decimal numbers and walks lines of text held in memory. readDecimalNumber hands the bytes
 * to std::from_chars and, when the value is out of range, tells overflow from underflow by
 * counting digits itself. TextCursor's parseFloat builds on it after skipping blanks and one "+",
 * while parseInt counts its digits on its own without from_chars.
 */
#include "models/TextCursor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// For a number that its type cannot hold: whether it is too large (its decimal magnitude is at
// least 1) rather than too small. Only the digits and the exponent decide that.
bool isLargeMagnitude (const char* p, const char* end) noexcept
{
    if (p < end && *p == '-')
        ++p;

    long long magnitude = 0;
    bool seenNonZero = false;

    for (; p < end && isDigit (*p); ++p)
    {
        if (seenNonZero)
            ++magnitude;
        else if (*p != '0')
            seenNonZero = true;
    }

    if (p < end && *p == '.')
    {
        for (++p; p < end && isDigit (*p); ++p)
        {
            if (seenNonZero)
                continue;

            --magnitude;

            if (*p != '0')
                seenNonZero = true;
        }
    }

    long long exponent = 0;

    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        bool negative = false;

        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';

        for (; p < end && isDigit (*p); ++p)
            exponent = std::min (exponent * 10 + (*p - '0'), (long long) 1000000000);

        if (negative)
            exponent = -exponent;
    }

    // Example: "0.00123e2" gives a magnitude of -3 (two fraction zeros and the 1) plus an exponent
    // of 2, so -1, which is too small; "123e5" gives 2 + 5, which is too large.
    return magnitude + exponent >= 0;
}

template <typename Float>
NumberRead readNumber (const char* begin, const char* end, Float& value, const char*& next) noexcept
{
    next = begin;

    if (begin >= end)
        return NumberRead::notANumber;

    Float parsed {};
    const auto result = std::from_chars (begin, end, parsed, std::chars_format::general);

    if (result.ec == std::errc())
    {
        value = parsed;
        next = result.ptr;
        return NumberRead::ok;
    }

    if (result.ec != std::errc::result_out_of_range)
        return NumberRead::notANumber;

    const bool negative = *begin == '-';

    // On out of range, result.ptr ends the span that matched the number pattern, so only that span
    // is measured.
    if (isLargeMagnitude (begin, result.ptr))
    {
        value = negative ? -std::numeric_limits<Float>::infinity() : std::numeric_limits<Float>::infinity();
        return NumberRead::tooLarge;
    }

    value = negative ? -Float (0) : Float (0);
    return NumberRead::tooSmall;
}
} // namespace

NumberRead readDecimalNumber (const char* begin, const char* end, float& value, const char*& next) noexcept
{
    return readNumber (begin, end, value, next);
}

NumberRead readDecimalNumber (const char* begin, const char* end, double& value, const char*& next) noexcept
{
    return readNumber (begin, end, value, next);
}

void TextCursor::skipLine() noexcept
{
    if (pos >= end)
        return;

    const auto* lf = static_cast<const char*> (std::memchr (pos, '\n', (size_t) (end - pos)));
    // Without an LF, the rest of the text counts as the last line.
    pos = lf != nullptr ? lf + 1 : end;
}

bool TextCursor::matchKeyword (const char* keyword) const noexcept
{
    const size_t length = std::strlen (keyword);

    // More bytes than the keyword are required so that pos[length] can be read; a keyword that
    // ends the text, or is followed by LF, does not match.
    return (size_t) (end - pos) > length
        && std::memcmp (pos, keyword, length) == 0
        && isBlankChar (pos[length]);
}

bool TextCursor::parseFloat (float& out) noexcept
{
    skipBlanks();

    // std::from_chars accepts no "+"; pos stays past it even when no number follows.
    if (pos < end && *pos == '+')
        ++pos;

    float value = 0.0f;
    const char* next = pos;
    const auto read = readDecimalNumber (pos, end, value, next);

    if (read == NumberRead::ok)
    {
        out = value;
        pos = next;
        return true;
    }

    if (read != NumberRead::notANumber)
        out = value;

    return false;
}

bool TextCursor::parseInt (int& out) noexcept
{
    if (pos < end && *pos == '+')
        ++pos;

    const char* p = pos;
    const bool negative = p < end && *p == '-';

    if (negative)
        ++p;

    const char* digits = p;
    long long value = 0;
    // The negative limit is one larger so that -2147483648 is accepted.
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    bool fits = true;

    for (; p < end && isDigit (*p); ++p)
    {
        value = value * 10 + (*p - '0');

        if (value > limit)
        {
            fits = false;
            value = limit + 1;   // keeps the accumulator from overflowing on long runs
        }
    }

    // Rejects input with no digits at all, such as a lone "-", and values out of range; pos is not
    // moved.
    if (p == digits || ! fits)
        return false;

    out = (int) (negative ? -value : value);
    pos = p;
    return true;
}
