#pragma once

#include <cstdint>

// Size and frame rate of one recording, passed by value.
struct RecordFormat
{
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    std::int32_t fps = 30;

    bool operator== (const RecordFormat& other) const noexcept
    {
        return width == other.width && height == other.height && fps == other.fps;
    }

    bool operator!= (const RecordFormat& other) const noexcept { return ! operator== (other); }
};
