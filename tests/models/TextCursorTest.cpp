/*
 * Checks TextCursor, a cursor over a character buffer, through its number parsers and its line and
 * keyword helpers. Each case builds a cursor over a C string and presets the output to a sentinel.
 * It then calls one parser and compares the result flag, the stored value and how far pos moved
 * from the start. Together these pin down what is consumed and what is left untouched when a parse
 * fails.
 */
#include <gtest/gtest.h>

#include "models/TextCursor.h"

#include <cmath>
#include <cstring>
#include <string>

TEST (TextCursor, ParseFloatFollowsTheNumberSyntax)
{
    // consumed counts characters from the start of text, leading blanks included.
    struct Case { const char* text; bool ok; float value; size_t consumed; };
    const float inf = INFINITY;
    // Leading spaces and tabs are skipped, but a line feed never is; "+-1" reads as -1, while
    // "++1" fails after its first sign.
    const Case cases[] = {
        { "1.5", true, 1.5f, 3 },
        { " \t+2.5e1 ", true, 25.0f, 8 },
        { "-.5", true, -0.5f, 3 },
        { "7.", true, 7.0f, 2 },
        { "1e", true, 1.0f, 1 },              // an incomplete exponent is not part of the number
        { "1e+x", true, 1.0f, 1 },
        { "2E-1", true, 0.2f, 4 },
        { "-INF", true, -inf, 4 },
        { "Infinity", true, inf, 8 },
        { "0x10", true, 0.0f, 1 },            // no hexadecimal form
        { "1.5,2", true, 1.5f, 3 },
        { "0.1", true, 0.1f, 3 },             // correctly rounded
        { "3.4028235e38", true, 3.4028235e38f, 12 },
        { "1e-40", true, 1e-40f, 5 },         // a subnormal is still a number
        { "+-1", true, -1.0f, 3 },
        { "++1", false, 0, 1 },               // the first "+" stays consumed
        { ".", false, 0, 0 },
        { "abc", false, 0, 0 },
        { "\n1", false, 0, 0 },               // never crosses a line end
        { "", false, 0, 0 },
        { "- 1", false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        TextCursor cursor (c.text, std::strlen (c.text));
        // The sentinel 42 shows whether a failed parse wrote to out.
        float out = 42.0f;
        EXPECT_EQ (cursor.parseFloat (out), c.ok);
        EXPECT_EQ (out, c.ok ? c.value : 42.0f);
        EXPECT_EQ ((size_t) (cursor.pos - c.text), c.consumed);
    }

    // NaN, with and without a payload.
    for (const char* text : { "nan", "-NaN(abc_12)", "nAn()" })
    {
        TextCursor cursor (text, std::strlen (text));
        float out = 0.0f;
        EXPECT_TRUE (cursor.parseFloat (out));
        EXPECT_TRUE (std::isnan (out));
        // Payload text in parentheses is consumed along with the NaN.
        EXPECT_EQ (cursor.pos, cursor.end);
    }
}

TEST (TextCursor, OutOfRangeFloatsFailButLeaveTheirLimit)
{
    struct Case { const char* text; float stored; };
    // Overflow stores a signed infinity and underflow a signed zero, unlike 1e-40, which stays a
    // subnormal and succeeds; exponents with many digits still land on the right limit.
    const Case cases[] = { { "1e39", INFINITY }, { "-3.5e38", -INFINITY }, { "1e-50", 0.0f }, { "-1e-50", -0.0f },
                           { "123456789e-99999999999", 0.0f }, { "0.0000001e999999", INFINITY } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        TextCursor cursor (c.text, std::strlen (c.text));
        float out = 42.0f;
        EXPECT_FALSE (cursor.parseFloat (out));
        EXPECT_EQ (out, c.stored);
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is compared separately.
        EXPECT_EQ (std::signbit (out), std::signbit (c.stored));
        // A failed range check rewinds pos to the start, while some syntax failures above leave a
        // sign consumed.
        EXPECT_EQ (cursor.pos, c.text);
    }
}

TEST (TextCursor, ParseIntAcceptsOnlySigned32BitValues)
{
    struct Case { const char* text; bool ok; int value; size_t consumed; };
    // Values outside int32 fail without consuming anything, and unlike parseFloat no blanks are
    // skipped; "+x" keeps its sign consumed while a lone "-" does not.
    const Case cases[] = {
        { "12/3", true, 12, 2 },
        { "+7", true, 7, 2 },
        { "-2147483648", true, -2147483647 - 1, 11 },
        { "2147483647", true, 2147483647, 10 },
        { "2147483648", false, 0, 0 },
        { "-2147483649", false, 0, 0 },
        { "99999999999999999999999", false, 0, 0 },
        { " 1", false, 0, 0 },   // no blanks skipped
        { "+x", false, 0, 1 },
        { "-", false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        TextCursor cursor (c.text, std::strlen (c.text));
        int out = 99;
        EXPECT_EQ (cursor.parseInt (out), c.ok);
        EXPECT_EQ (out, c.ok ? c.value : 99);
        EXPECT_EQ ((size_t) (cursor.pos - c.text), c.consumed);
    }
}

TEST (TextCursor, LinesAndKeywords)
{
    const std::string text = "v\t1\r\nvn 2\nf";
    TextCursor cursor (text.data(), text.size());

    // A keyword matches only as a whole word: "v" matches before the tab, but "vn" fails there,
    // and "v" will not match the start of "vn".
    EXPECT_TRUE (cursor.matchKeyword ("v"));
    EXPECT_FALSE (cursor.matchKeyword ("vn"));
    cursor.skipLine();
    EXPECT_TRUE (cursor.matchKeyword ("vn"));
    EXPECT_FALSE (cursor.matchKeyword ("v"));
    cursor.skipLine();
    EXPECT_FALSE (cursor.matchKeyword ("f"));   // nothing after it
    EXPECT_FALSE (cursor.atLineEnd());
    // From the unmatched "f", skipLine runs to the end of the buffer, where atLineEnd holds.
    cursor.skipLine();
    EXPECT_TRUE (cursor.atLineEnd());
    EXPECT_EQ (cursor.pos, cursor.end);
}
