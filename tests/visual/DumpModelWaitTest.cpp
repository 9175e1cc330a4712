#include "core/DriftglowProcessor.h"

#include "ScratchFolderTest.h"

#include <gtest/gtest.h>

// The dump holds its frames while a model load is queued or parsing; once the processor says
// none is pending, the loaded model must already be published for the next frame to take over.
using DumpModelWait = ScratchFolderTest;

namespace
{
// A binary STL of `count` small triangles side by side: large enough that parsing takes a while.
juce::MemoryBlock makeStl (int count)
{
    juce::MemoryOutputStream out;
    char header[80] = "solid strip";
    out.write (header, 80);
    out.writeInt (count);

    for (int i = 0; i < count; ++i)
    {
        const float x = (float) (i % 1000), y = (float) (i / 1000);
        const float corners[12] = { 0, 0, 1, x, y, 0, x + 1, y, 0, x, y + 1, 0 };
        out.write (corners, sizeof (corners));
        out.writeShort (0);
    }

    return out.getMemoryBlock();
}
}

TEST_F (DumpModelWait, PendingUntilTheModelIsPublished)
{
    const auto file = folder.getChildFile ("strip.stl");
    ASSERT_TRUE (file.replaceWithData (makeStl (200000).getData(), 200000 * 50 + 84));

    DriftglowProcessor processor;
    ASSERT_FALSE (processor.isModelLoadPending());
    const int versionBefore = processor.modelVersion.load();

    processor.loadModel (file);
    EXPECT_TRUE (processor.isModelLoadPending());

    const auto end = juce::Time::getMillisecondCounter() + 60000;

    while (processor.isModelLoadPending() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);

    ASSERT_FALSE (processor.isModelLoadPending());
    EXPECT_GT (processor.modelVersion.load(), versionBefore);
    EXPECT_TRUE (processor.getModelName().contains ("strip")) << processor.getModelName();
}
