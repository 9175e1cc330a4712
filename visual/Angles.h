#pragma once

// Angle constants of the renderer's arithmetic, in the single precision the frame works in.
constexpr float twoPi = 6.2831855f;
constexpr float degreesToRadians = 0.017453292f;
