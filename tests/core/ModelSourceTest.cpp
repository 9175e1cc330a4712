#include "core/DriftglowProcessor.h"

#include "ScratchFolderTest.h"

#include <gtest/gtest.h>

#include <thread>

// Reaches the load job body directly, so a test can make a stale job finish after a newer one.
struct DriftglowProcessorTestAccess
{
    static void runLoadJob (DriftglowProcessor& p, const juce::File& file, int generation)
    {
        p.runModelLoadJob (file, generation);
    }

    static int generation (DriftglowProcessor& p) { return p.loadGeneration.load(); }

    static bool waitForIdlePool (DriftglowProcessor& p, int timeoutMs = 60000)
    {
        return waitUntil ([&] { return p.loadPool.getNumJobs() == 0; }, timeoutMs);
    }

    template <typename Condition>
    static bool waitUntil (Condition done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (2);
        }

        return true;
    }
};

namespace
{
// A binary STL of `count` small triangles side by side on a strip; every triangle is usable.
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

class ModelSource : public ScratchFolderTest
{
protected:
    juce::File writeStl (const juce::String& name, int triangles)
    {
        auto file = folder.getChildFile (name);
        const auto bytes = makeStl (triangles);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // Waits until the status no longer says "Loading"; false on time-out.
    static bool waitForLoad (DriftglowProcessor& p, int timeoutMs = 60000)
    {
        // The status is set under the lock, the model version only after it: wait for the job
        // itself to end too, or the version may be read in between.
        return DriftglowProcessorTestAccess::waitUntil ([&] { return ! p.getStatus().startsWith ("Loading "); }, timeoutMs)
            && DriftglowProcessorTestAccess::waitForIdlePool (p, timeoutMs);
    }

    static juce::String savedModelPath (DriftglowProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize())->getStringAttribute ("modelPath");
    }
};
} // namespace

TEST_F (ModelSource, StartsWithTheKnot)
{
    DriftglowProcessor processor;
    auto mesh = processor.getMesh();
    ASSERT_NE (mesh, nullptr);
    EXPECT_EQ (mesh->name, "Built-in knot");
    EXPECT_GE (mesh->triangleCount, 1);
    EXPECT_EQ (processor.getModelName(), "Built-in knot");
    EXPECT_EQ (processor.getStatus(), "");
    EXPECT_EQ (savedModelPath (processor), "");
}

TEST_F (ModelSource, LoadPublishesMeshPathAndStatus)
{
    DriftglowProcessor processor;
    auto file = writeStl ("strip.stl", 12);

    processor.loadModel (file);
    EXPECT_TRUE (processor.getStatus() == "Loading strip.stl..." || processor.modelVersion.load() == 2);
    ASSERT_TRUE (waitForLoad (processor));

    EXPECT_EQ (processor.getStatus(), "strip.stl  12 triangles");
    EXPECT_EQ (processor.modelVersion.load(), 2);
    EXPECT_EQ (processor.getModelName(), "strip.stl");
    EXPECT_EQ (processor.getMesh()->triangleCount, 12);
    EXPECT_EQ (savedModelPath (processor), file.getFullPathName());

    // A failed load reports the importer's text and keeps the mesh, its path and the version.
    auto broken = folder.getChildFile ("broken.stl");
    broken.replaceWithText ("solid nothing\nendsolid nothing\n");
    processor.loadModel (broken);
    ASSERT_TRUE (waitForLoad (processor));
    EXPECT_EQ (processor.getStatus(), "No triangles found in STL file");
    EXPECT_EQ (processor.modelVersion.load(), 2);
    EXPECT_EQ (processor.getModelName(), "strip.stl");
    EXPECT_EQ (savedModelPath (processor), file.getFullPathName());

    processor.loadModel (folder.getChildFile ("missing.obj"));
    ASSERT_TRUE (waitForLoad (processor));
    EXPECT_EQ (processor.getStatus(), "File not found");
    EXPECT_EQ (processor.getModelName(), "strip.stl");
    EXPECT_EQ (processor.modelVersion.load(), 2);

    // Back to the knot: a new mesh, no path, no status.
    processor.clearModel();
    EXPECT_EQ (processor.modelVersion.load(), 3);
    EXPECT_EQ (processor.getModelName(), "Built-in knot");
    EXPECT_EQ (processor.getStatus(), "");
    EXPECT_EQ (savedModelPath (processor), "");
}

TEST_F (ModelSource, RestoredStateLoadsOrClearsTheModel)
{
    DriftglowProcessor withModel;
    auto file = writeStl ("strip.stl", 7);
    withModel.loadModel (file);
    ASSERT_TRUE (waitForLoad (withModel));
    juce::MemoryBlock savedWithModel;
    withModel.getStateInformation (savedWithModel);

    // A state naming the model queues its load.
    DriftglowProcessor processor;
    processor.setStateInformation (savedWithModel.getData(), (int) savedWithModel.getSize());
    ASSERT_TRUE (waitForLoad (processor));
    EXPECT_EQ (processor.getModelName(), "strip.stl");
    EXPECT_EQ (processor.modelVersion.load(), 2);

    // A state with an empty model path returns to the knot.
    juce::MemoryBlock savedWithKnot;
    DriftglowProcessor().getStateInformation (savedWithKnot);
    processor.setStateInformation (savedWithKnot.getData(), (int) savedWithKnot.getSize());
    EXPECT_EQ (processor.getModelName(), "Built-in knot");
    EXPECT_EQ (processor.modelVersion.load(), 3);
    EXPECT_EQ (savedModelPath (processor), "");
}

TEST_F (ModelSource, CappedModelSaysWhatIsDrawn)
{
    DriftglowProcessor processor;
    processor.loadModel (writeStl ("big.stl", 700001));
    ASSERT_TRUE (waitForLoad (processor, 300000));
    EXPECT_EQ (processor.getStatus(), "big.stl  700001 triangles (drawing 350001)");
    EXPECT_EQ (processor.getMesh()->triangleCount, 350001);
}

TEST_F (ModelSource, OnlyTheNewestRequestPublishes)
{
    DriftglowProcessor processor;
    auto first = writeStl ("first.stl", 3);
    auto second = writeStl ("second.stl", 5);

    processor.loadModel (first);
    processor.loadModel (second);
    EXPECT_EQ (processor.getStatus(), "Loading second.stl...");
    ASSERT_TRUE (waitForLoad (processor));
    EXPECT_EQ (processor.getStatus(), "second.stl  5 triangles");
    EXPECT_EQ (processor.getModelName(), "second.stl");
    EXPECT_EQ (processor.modelVersion.load(), 2);   // the first result was never published

    // A stale job that finishes after the newer one has published changes nothing.
    const int staleGeneration = DriftglowProcessorTestAccess::generation (processor) - 1;
    std::thread late ([&] { DriftglowProcessorTestAccess::runLoadJob (processor, first, staleGeneration); });
    late.join();
    EXPECT_EQ (processor.getModelName(), "second.stl");
    EXPECT_EQ (processor.getStatus(), "second.stl  5 triangles");
    EXPECT_EQ (processor.modelVersion.load(), 2);
}

TEST_F (ModelSource, ClearingDuringAFirstLoadClearsItsStatus)
{
    DriftglowProcessor processor;
    // Large enough that the parse is still running when clearModel comes.
    processor.loadModel (writeStl ("slow.stl", 600000));
    processor.clearModel();

    EXPECT_EQ (processor.getStatus(), "");              // nothing is loading any more
    EXPECT_EQ (processor.modelVersion.load(), 1);       // the knot was already shown
    EXPECT_EQ (processor.getModelName(), "Built-in knot");

    // When the parse ends, its result is dropped.
    ASSERT_TRUE (DriftglowProcessorTestAccess::waitForIdlePool (processor));
    EXPECT_EQ (processor.getStatus(), "");
    EXPECT_EQ (processor.modelVersion.load(), 1);
    EXPECT_EQ (processor.getModelName(), "Built-in knot");
}

TEST_F (ModelSource, ClearingKeepsAStatusReportedAfterTheLoadStarted)
{
    // A restored state with a picture and no model does exactly this while a load runs.
    DriftglowProcessor processor;
    auto picture = folder.getChildFile ("picture.png");
    {
        juce::Image image (juce::Image::RGB, 40, 20, true);
        juce::FileOutputStream out (picture);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    processor.loadModel (writeStl ("slow.stl", 600000));
    processor.loadImage (picture);
    processor.clearModel();

    EXPECT_EQ (processor.getStatus(), "picture.png  40 x 20");
    ASSERT_TRUE (DriftglowProcessorTestAccess::waitForIdlePool (processor));
    EXPECT_EQ (processor.getStatus(), "picture.png  40 x 20");
    EXPECT_EQ (processor.modelVersion.load(), 1);
}

TEST_F (ModelSource, DestructionWaitsForARunningParse)
{
    auto file = writeStl ("slow.stl", 600000);

    for (int round = 0; round < 3; ++round)
    {
        auto processor = std::make_unique<DriftglowProcessor>();
        processor->loadModel (file);
        juce::Thread::sleep (round * 20);
        processor.reset();   // must wait for the parse; sanitizers catch a job outliving it
    }
}

TEST_F (ModelSource, NewVersionAlwaysShowsTheNewMesh)
{
    // A reader that sees a new model version and then takes the lock must find that model (or
    // a newer one), never the one before: the version moves only after the lock is released.
    DriftglowProcessor processor;
    const juce::File files[] = { writeStl ("a.stl", 2), writeStl ("b.stl", 4) };

    std::atomic<bool> done { false };
    std::atomic<int> checks { 0 }, failures { 0 };

    std::thread reader ([&] {
        int seen = processor.modelVersion.load();
        auto mesh = processor.getMesh();

        while (! done.load())
        {
            const int version = processor.modelVersion.load();

            if (version != seen)
            {
                auto newMesh = processor.getMesh();
                if (newMesh == mesh)
                    failures.fetch_add (1);
                mesh = newMesh;
                seen = version;
                checks.fetch_add (1);
            }
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        processor.loadModel (files[i % 2]);
        ASSERT_TRUE (waitForLoad (processor));
    }

    done = true;
    reader.join();
    EXPECT_EQ (failures.load(), 0);
    EXPECT_GT (checks.load(), 0);
}
