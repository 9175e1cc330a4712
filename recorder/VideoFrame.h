#pragma once

#include <cstdint>
#include <vector>

// One captured picture on its way from the GL thread to the movie writer. Pixels are 4 bytes
// each in the order alpha, red, green, blue with straight (not premultiplied) alpha, rows from
// the top down with no padding: exactly the order the Animation samples store, so the recorder
// never converts them. A take owns three of these and recycles them.
struct VideoFrame
{
    std::int32_t frameIndex = 0;       // the video frame this buffer shows
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, zero-filled when allocated
};
