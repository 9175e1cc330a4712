#pragma once

#include "models/MeshData.h"

// A point of the (2,3) torus knot around the unit circle, minor radius 0.45.
Float3 knotPoint (float t) noexcept;

// The model shown until the user loads one: a closed tube around the knot, with outward normals
// at every corner, finished as "Built-in knot". The same mesh every time.
std::shared_ptr<MeshData> makeBuiltInKnot();
