#pragma once

#include <cstddef>
#include <cstdint>

// Encodes 32-bit frames with alpha as samples of the QuickTime Animation codec ("rle ", depth 32).
//
// Pixels are 4 bytes each (alpha, red, green, blue), rows top to bottom with no padding. They are
// compared as whole 32-bit values and copied to the sample byte for byte.
//
// A sample is: a 4-byte big-endian size (of the whole sample), a 2-byte header (0x0000: every line
// follows; 0x0008: first line, 0, line count, 0 follow as 16-bit values), the coded lines and a
// final zero byte. A coded line is a skip byte (pixels left as they were + 1) followed by codes:
// 0x00 + skip byte, 1..127 literal pixels, -2..-128 one pixel repeated, -1 end of line.
//
// The choice of codes is greedy and fixed, so the same input always gives the same bytes:
// unchanged stretches become skips (a tail that did not change is simply left out), two or more
// equal pixels at the start of a code become a run, and everything else a literal that ends
// before two unchanged pixels, before an unchanged last pixel or before a run of three.
//
// Stateless and allocation-free: the caller owns the previous frame and the output buffer.
struct AnimationEncoder
{
    // Size of the sample that says "nothing changed".
    static constexpr std::uint32_t unchangedFrameSize = 17;

    // Bytes the output of encodeFrame can take at most for a frame of this size:
    // height * (4 * width + 8 + width / 64) + 64.
    static std::size_t worstCaseSize (int width, int height) noexcept;

    // Writes one sample to out and returns its size. With previous null the frame is a key frame
    // (every line coded); otherwise only the changed line range is coded against previous, and a
    // frame equal to previous gives the 17-byte unchanged sample (as does an empty frame).
    // out must hold worstCaseSize (width, height) bytes. Line numbers are 16-bit in the format,
    // so height must not exceed 65535 (the movie writer allows 16384).
    static std::uint32_t encodeFrame (const std::uint8_t* current, const std::uint8_t* previous,
                                      int width, int height, std::uint8_t* out) noexcept;

    // Codes one line of width pixels (previousRow null: every pixel is new) and returns the
    // position just past the line's closing 0xFF.
    static std::uint8_t* encodeLine (const std::uint32_t* currentRow, const std::uint32_t* previousRow,
                                     int width, std::uint8_t* out) noexcept;
};
