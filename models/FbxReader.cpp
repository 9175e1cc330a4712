#include "models/FbxReader.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace
{
// Row-major 4 x 4, double precision; the last row is (0, 0, 0, 1) for every matrix used here.
using Matrix = std::array<double, 16>;

constexpr Matrix identity { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

Matrix multiply (const Matrix& a, const Matrix& b)
{
    Matrix r {};

    for (size_t row = 0; row < 4; ++row)
        for (size_t col = 0; col < 4; ++col)
            for (size_t k = 0; k < 4; ++k)
                r[row * 4 + col] += a[row * 4 + k] * b[k * 4 + col];

    return r;
}

Matrix toMatrix (const aiMatrix4x4& m)
{
    return { m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4 };
}

double determinant3 (const Matrix& m)
{
    return m[0] * (m[5] * m[10] - m[6] * m[9])
         - m[1] * (m[4] * m[10] - m[6] * m[8])
         + m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// Normals go through the inverse transpose of the upper 3 x 3 block; a singular block gives
// zero normals, which mesh finishing replaces with smooth ones.
Matrix normalMatrix (const Matrix& m)
{
    const double det = determinant3 (m);
    Matrix n {};

    if (det == 0.0 || ! std::isfinite (det))
        return n;

    const double inv = 1.0 / det;
    // Transpose of the inverse = cofactor matrix / det.
    n[0] = (m[5] * m[10] - m[6] * m[9]) * inv;
    n[1] = (m[6] * m[8] - m[4] * m[10]) * inv;
    n[2] = (m[4] * m[9] - m[5] * m[8]) * inv;
    n[4] = (m[2] * m[9] - m[1] * m[10]) * inv;
    n[5] = (m[0] * m[10] - m[2] * m[8]) * inv;
    n[6] = (m[1] * m[8] - m[0] * m[9]) * inv;
    n[8] = (m[1] * m[6] - m[2] * m[5]) * inv;
    n[9] = (m[2] * m[4] - m[0] * m[6]) * inv;
    n[10] = (m[0] * m[5] - m[1] * m[4]) * inv;
    n[15] = 1.0;
    return n;
}

Float3 transformPosition (const Matrix& m, const aiVector3D& v)
{
    const double x = v.x, y = v.y, z = v.z;
    return { (float) (m[0] * x + m[1] * y + m[2] * z + m[3]),
             (float) (m[4] * x + m[5] * y + m[6] * z + m[7]),
             (float) (m[8] * x + m[9] * y + m[10] * z + m[11]) };
}

Float3 transformDirection (const Matrix& m, const aiVector3D& v)
{
    const double x = v.x, y = v.y, z = v.z;
    return { (float) (m[0] * x + m[1] * y + m[2] * z),
             (float) (m[4] * x + m[5] * y + m[6] * z),
             (float) (m[8] * x + m[9] * y + m[10] * z) };
}

//==============================================================================
bool metadataNumber (const aiScene& scene, const char* key, double& value)
{
    if (scene.mMetaData == nullptr)
        return false;

    int32_t i = 0;
    float f = 0.0f;
    double d = 0.0;

    if (scene.mMetaData->Get (key, d))      value = d;
    else if (scene.mMetaData->Get (key, f)) value = f;
    else if (scene.mMetaData->Get (key, i)) value = i;
    else                                    return false;

    return std::isfinite (value);
}

// The file's axis (0, 1 or 2) and sign as a unit vector; false when the file gives none.
bool fileAxis (const aiScene& scene, const char* axisKey, const char* signKey, std::array<double, 3>& axis)
{
    double index = 0.0, sign = 1.0;

    if (! metadataNumber (scene, axisKey, index) || (index != 0.0 && index != 1.0 && index != 2.0))
        return false;

    if (metadataNumber (scene, signKey, sign) && sign < 0.0)
        sign = -1.0;
    else
        sign = 1.0;

    axis = { 0.0, 0.0, 0.0 };
    axis[(size_t) index] = sign;
    return true;
}

// Maps the file's coordinate system onto right = +X, up = +Y, front = +Z in metres. The
// library leaves geometry in the file's own axes and units and reports them as metadata.
Matrix sceneConversion (const aiScene& scene, bool& mirrored)
{
    Matrix m = identity;
    std::array<double, 3> right {}, up {}, front {};

    if (fileAxis (scene, "CoordAxis", "CoordAxisSign", right)
        && fileAxis (scene, "UpAxis", "UpAxisSign", up)
        && fileAxis (scene, "FrontAxis", "FrontAxisSign", front)
        && right != up && up != front && front != right)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            m[0 * 4 + c] = right[c];
            m[1 * 4 + c] = up[c];
            m[2 * 4 + c] = front[c];
        }
    }

    // A left-handed file maps through a mirror.
    mirrored = determinant3 (m) < 0.0;

    // The unit scale factor is the file's unit in centimetres.
    double unitCentimetres = 1.0;

    if (! metadataNumber (scene, "UnitScaleFactor", unitCentimetres) || ! (unitCentimetres > 0.0))
        unitCentimetres = 1.0;

    const double toMetres = unitCentimetres * 0.01;

    for (size_t i = 0; i < 12; ++i)
        m[i] *= toMetres;

    return m;
}

//==============================================================================
void appendMesh (const aiMesh& source, const Matrix& world, bool mirrored, RawMesh& mesh)
{
    if (source.mVertices == nullptr)
        return;

    const auto normals = normalMatrix (world);
    const bool withNormals = source.mNormals != nullptr;

    for (unsigned int f = 0; f < source.mNumFaces; ++f)
    {
        const auto& face = source.mFaces[f];

        // Faces are triangulated by the library; lines and points are not surfaces.
        if (face.mNumIndices != 3 || face.mIndices == nullptr)
            continue;

        unsigned int corners[3] = { face.mIndices[0], face.mIndices[1], face.mIndices[2] };

        if (corners[0] >= source.mNumVertices || corners[1] >= source.mNumVertices || corners[2] >= source.mNumVertices)
            continue;

        // Mirroring turns the winding round; swapping two corners keeps the faces facing out.
        if (mirrored)
            std::swap (corners[1], corners[2]);

        const auto p0 = transformPosition (world, source.mVertices[corners[0]]);
        const auto p1 = transformPosition (world, source.mVertices[corners[1]]);
        const auto p2 = transformPosition (world, source.mVertices[corners[2]]);

        if (withNormals)
            mesh.addTriangle (p0, p1, p2,
                              transformDirection (normals, source.mNormals[corners[0]]),
                              transformDirection (normals, source.mNormals[corners[1]]),
                              transformDirection (normals, source.mNormals[corners[2]]));
        else
            mesh.addTriangle (p0, p1, p2);
    }
}

bool fail (juce::String& error, const juce::String& text)
{
    error = text;
    return false;
}
} // namespace

//==============================================================================
bool readFbx (const juce::File& file, RawMesh& mesh, juce::String& error)
{
    const auto path = file.getFullPathName().toStdString();

    // The library opens the path itself; a FIFO or device would block it or never end.
    struct stat info {};

    if (::stat (path.c_str(), &info) == 0 && ! S_ISREG (info.st_mode))
        return fail (error, "Could not read FBX: Not a regular file");

    Assimp::Importer importer;
    // Pivot helper nodes are folded into their node's transform; what is not geometry is skipped.
    importer.SetPropertyBool (AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool (AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    importer.SetPropertyBool (AI_CONFIG_IMPORT_FBX_READ_TEXTURES, false);
    importer.SetPropertyBool (AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);
    importer.SetPropertyBool (AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);

    // Smooth normals are generated only for meshes that have none.
    const auto* scene = importer.ReadFile (path, aiProcess_Triangulate | aiProcess_GenSmoothNormals);

    if (scene == nullptr || scene->mRootNode == nullptr)
    {
        const std::string description = importer.GetErrorString();

        // The library turns every exception into its error text, running out of memory too.
        if (description == std::bad_alloc().what())
            throw std::bad_alloc();

        return fail (error, "Could not read FBX: " + juce::String::fromUTF8 (description.c_str()));
    }

    bool mirrored = false;
    const auto conversion = sceneConversion (*scene, mirrored);

    // Depth first, parents before children, children in order.
    struct Pending
    {
        const aiNode* node;
        Matrix parentWorld;
    };

    std::vector<Pending> pending { { scene->mRootNode, conversion } };

    while (! pending.empty())
    {
        const auto [node, parentWorld] = pending.back();
        pending.pop_back();

        const auto world = multiply (parentWorld, toMatrix (node->mTransformation));

        for (unsigned int i = 0; i < node->mNumMeshes; ++i)
            if (node->mMeshes != nullptr && node->mMeshes[i] < scene->mNumMeshes && scene->mMeshes[node->mMeshes[i]] != nullptr)
                appendMesh (*scene->mMeshes[node->mMeshes[i]], world, mirrored, mesh);

        if (node->mChildren != nullptr)
            for (auto c = node->mNumChildren; c > 0; --c)
                if (node->mChildren[c - 1] != nullptr)
                    pending.push_back ({ node->mChildren[c - 1], world });
    }

    if (mesh.triangleCount() > 0)
        return true;

    return fail (error, "No meshes found in FBX file");
}
