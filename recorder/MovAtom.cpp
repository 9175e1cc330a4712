/*
 * Writes an atom's size and type when constructed, then on destruction seeks back and patches the
 * real size.
 */
#include "recorder/MovAtom.h"

#include <cstring>

MovAtom::MovAtom (juce::OutputStream& s, const char* type)
    : stream (s), startPosition (s.getPosition())
{
    jassert (type != nullptr && std::strlen (type) == 4);

    stream.writeIntBigEndian (0);
    stream.write (type, 4);
}

MovAtom::~MovAtom()
{
    const auto end = stream.getPosition();

    stream.setPosition (startPosition);
    // The size counts from the header's start, so an atom with 12 body bytes gets 20.
    stream.writeIntBigEndian ((int) (juce::uint32) (end - startPosition));
    stream.setPosition (end);
}
