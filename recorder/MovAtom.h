#pragma once

#include <juce_core/juce_core.h>

// Writes one QuickTime atom around whatever is written to the stream during its lifetime:
// construction writes a zero size and the four-character type, destruction goes back and
// patches the real size (header included), then returns to the end. Nest them to build a tree;
// being scoped, every atom gets its size however the enclosing block is left.
class MovAtom
{
public:
    MovAtom (juce::OutputStream& stream, const char* type);
    ~MovAtom();

private:
    juce::OutputStream& stream;
    juce::int64 startPosition;

    JUCE_DECLARE_NON_COPYABLE (MovAtom)
};
