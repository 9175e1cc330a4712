#pragma once

// One consistent reading of the host transport. All zero stands for "no host transport".
struct TransportSnapshot
{
    double bpm = 0.0;
    double ppqPosition = 0.0;
    double hostTimeMs = 0.0;
    bool isPlaying = false;
    bool hasPpq = false;
};
