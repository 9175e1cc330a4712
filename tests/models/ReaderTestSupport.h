#pragma once

#include "models/RawMesh.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// What a reader returned, with the checks every call must pass: success exactly when there is
// no error text, and one normal per corner.
struct ReadResult
{
    bool ok = false;
    RawMesh mesh;
    juce::String error;

    void check() const
    {
        EXPECT_EQ (ok, error.isEmpty()) << error;
        EXPECT_EQ (mesh.positions.size(), mesh.normals.size());
    }
};

// A test with a fresh folder for the files it writes, removed afterwards.
class ReaderFileTest : public ::testing::Test
{
protected:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("driftglow-reader-test", "");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()); }
    void TearDown() override { folder.deleteRecursively(); }
};
