/*
 * Appends one triangle at a time to a RawMesh, pushing three positions and keeping the normals the
 * same length as the positions.
 */
#include "models/RawMesh.h"

void RawMesh::addTriangle (Float3 p0, Float3 p1, Float3 p2, Float3 n0, Float3 n1, Float3 n2)
{
    positions.push_back (p0);
    positions.push_back (p1);
    positions.push_back (p2);
    normals.push_back (n0);
    normals.push_back (n1);
    normals.push_back (n2);
}

void RawMesh::addTriangle (Float3 p0, Float3 p1, Float3 p2)
{
    positions.push_back (p0);
    positions.push_back (p1);
    positions.push_back (p2);

    // Usually exactly three short; resize covers a mesh whose normals fell behind.
    if (normals.size() + 3 == positions.size())
    {
        normals.push_back ({});
        normals.push_back ({});
        normals.push_back ({});
    }
    else
    {
        // Pads zero normals up to the position count, or cuts extra normals off; 9 positions with
        // 4 normals gain 5 zeros.
        normals.resize (positions.size(), Float3 {});
    }
}
