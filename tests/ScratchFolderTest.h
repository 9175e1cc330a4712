#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// A test fixture with a fresh temporary folder, deleted with everything in it afterwards.
class ScratchFolderTest : public ::testing::Test
{
protected:
    juce::File folder;

    void SetUp() override
    {
        folder = holder.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

private:
    juce::TemporaryFile holder;
};
