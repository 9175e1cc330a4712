#include "models/FbxReader.h"
#include "models/ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// A small ASCII FBX file: one mesh node moved by (1, 2, 3), with a quad, a pentagon and a
// two-corner line, no normals. The axes and unit are those given.
juce::String fbxText (int upAxis, int frontAxis, int frontSign, int coordSign, double unitScale,
                      const juce::String& polygons = "0,1,2,-4,1,4,5,6,-3,4,-6")
{
    return juce::String (R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",)") + juce::String (upAxis) + R"(
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",)" + juce::String (frontAxis) + R"(
		P: "FrontAxisSign", "int", "Integer", "",)" + juce::String (frontSign) + R"(
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",)" + juce::String (coordSign) + R"(
		P: "UnitScaleFactor", "double", "Number", "",)" + juce::String (unitScale) + R"(
	}
}
Objects:  {
	Geometry: 1000, "Geometry::shape", "Mesh" {
		Vertices: *21 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0,2,0,0,3,1,0,2,2,0
		}
		PolygonVertexIndex: *)" + juce::String (juce::StringArray::fromTokens (polygons, ",", {}).size()) + R"( {
			a: )" + polygons + R"(
		}
		GeometryVersion: 124
	}
	Model: 2000, "Model::shape", "Mesh" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
		}
	}
}
Connections:  {
	C: "OO",1000,2000
	C: "OO",2000,0
}
)";
}

using Result = ReadResult;

class FbxReaderTest : public ReaderFileTest
{
protected:
    Result read (const juce::File& file)
    {
        Result r;
        r.ok = readFbx (file, r.mesh, r.error);
        r.check();
        return r;
    }

    Result readText (const juce::String& text)
    {
        const auto file = folder.getChildFile ("model.fbx");
        file.replaceWithText (text);
        return read (file);
    }
};

// Each triangle's winding agrees with its corner normals (faces point the way normals do).
void expectWindingFollowsNormals (const RawMesh& mesh)
{
    for (size_t t = 0; t < mesh.triangleCount(); ++t)
    {
        const auto* p = &mesh.positions[t * 3];
        const auto face = cross (sub (p[1], p[0]), sub (p[2], p[0]));
        EXPECT_GT (dot (face, mesh.normals[t * 3]), 0.0f) << "triangle " << t;
    }
}
} // namespace

TEST_F (FbxReaderTest, FacesAreTriangulatedAndLinesSkipped)
{
    const auto r = readText (fbxText (1, 2, 1, 1, 100.0));
    ASSERT_TRUE (r.ok) << r.error;

    // Quad: 2 triangles; pentagon: 3; the two-corner line: none.
    EXPECT_EQ (r.mesh.triangleCount(), 5u);

    // Missing normals are generated; this file is already +Y up, +Z front, in metres.
    for (auto n : r.mesh.normals)
    {
        EXPECT_NEAR (n.x, 0.0f, 1e-5f);
        EXPECT_NEAR (n.y, 0.0f, 1e-5f);
        EXPECT_NEAR (n.z, 1.0f, 1e-5f);
    }

    expectWindingFollowsNormals (r.mesh);

    // Only lines: nothing to show.
    EXPECT_EQ (readText (fbxText (1, 2, 1, 1, 100.0, "0,-2,1,-3")).error, "No meshes found in FBX file");
}

TEST_F (FbxReaderTest, AxesAndUnitsBecomeYUpAndMetres)
{
    // Z up, -Y front (as 3D packages with Z up write it), centimetres.
    const auto r = readText (fbxText (2, 1, -1, 1, 1.0));
    ASSERT_TRUE (r.ok) << r.error;

    // File corner (1, 1, 0) moved by (1, 2, 3) is (2, 3, 3): right 2, up 3, front -3, in cm.
    bool found = false;

    for (auto p : r.mesh.positions)
        found = found || (std::abs (p.x - 0.02f) < 1e-6f && std::abs (p.y - 0.03f) < 1e-6f && std::abs (p.z + 0.03f) < 1e-6f);

    EXPECT_TRUE (found);

    // The face normal of the file's +Z-facing polygons now points up.
    for (auto n : r.mesh.normals)
        EXPECT_GT (n.y, 0.99f * length (n));

    expectWindingFollowsNormals (r.mesh);

    // A left-handed file (-X right) is mirrored into our axes; the winding turns with it.
    const auto mirrored = readText (fbxText (1, 2, 1, -1, 100.0));
    ASSERT_TRUE (mirrored.ok) << mirrored.error;
    EXPECT_FLOAT_EQ (mirrored.mesh.positions[1].x, -2.0f); // file corner (1, 0, 0) + (1, 2, 3)
    expectWindingFollowsNormals (mirrored.mesh);
}

TEST_F (FbxReaderTest, FilesThatAreNotFbxGiveTheLibrarysDescription)
{
    for (auto text : { "", "not an FBX file at all", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n" })
    {
        const auto r = readText (text);
        EXPECT_FALSE (r.ok);
        EXPECT_TRUE (r.error.startsWith ("Could not read FBX: ")) << r.error;
        EXPECT_GT (r.error.length(), juce::String ("Could not read FBX: ").length()) << r.error;
    }

    EXPECT_TRUE (read (folder.getChildFile ("missing.fbx")).error.startsWith ("Could not read FBX: "));

    // A FIFO or a folder is never handed to the library as a file.
    const auto fifo = folder.getChildFile ("fifo.fbx");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (read (fifo).error, "Could not read FBX: Not a regular file");
    EXPECT_EQ (read (folder).error, "Could not read FBX: Not a regular file");
}
