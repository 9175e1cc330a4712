/*
 * Tests how the processor saves its state and takes it back as JUCE binary XML blocks. The helpers
 * wrap getStateInformation and setStateInformation, plus JUCE's copyXmlToBinary and
 * getXmlFromBinary, so a block can be built from hand-made XML as a host would store it. Snapshot
 * records the saved block, both version counters and the status, so a rejected restore can be
 * shown to change nothing at all. The tests cover the default layout, clamping of the editor
 * fields, round trips that keep unknown attributes, rejection of malformed blocks, and reloading
 * of a saved picture path.
 */
#include "core/DriftglowProcessor.h"
#include "ExternalTool.h"

#include <gtest/gtest.h>

namespace
{
// Each call returns a fresh block holding the current state.
juce::MemoryBlock saveState (DriftglowProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Returns null when the block is not a valid binary XML block, which the tests check for before
// using the result.
std::unique_ptr<juce::XmlElement> stateXml (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// A state block as a host would store it, built from XML text.
juce::MemoryBlock blockFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// The size is cast to int, the type the processor's call takes.
void restore (DriftglowProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Holds everything a restore could change, so a rejected block can be compared against all of it
// at once.
struct Snapshot
{
    juce::MemoryBlock state;
    // Read once at construction. The picture test shows the image counter rising by one on each
    // restore that loads a picture.
    int imageVersion, modelVersion;
    juce::String status;

    explicit Snapshot (DriftglowProcessor& p)
        : state (saveState (p)), imageVersion (p.imageVersion.load()), modelVersion (p.modelVersion.load()),
          status (p.getStatus())
    {
    }

    // Compares whole saved blocks byte for byte, so any change to a parameter or an attribute
    // shows up.
    void expectUnchanged (DriftglowProcessor& p) const
    {
        EXPECT_EQ (saveState (p), state);
        EXPECT_EQ (p.imageVersion.load(), imageVersion);
        EXPECT_EQ (p.modelVersion.load(), modelVersion);
        EXPECT_EQ (p.getStatus(), status);
    }
};
} // namespace

TEST (State, FreshInstanceSavesDefaults)
{
    DriftglowProcessor processor;
    const auto block = saveState (processor);

    // Magic, length = size - 9, the XML text and a closing zero byte.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length is stored little-endian, whatever byte order the machine uses.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // 38 is the length of the XML declaration, which starts the text right after the eight header
    // bytes.
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) bytes + 8, 38).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    auto xml = stateXml (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Driftglow"));
    // One PARAM element per parameter and nothing else as children, while the non-parameter fields
    // are stored as attributes on the root.
    EXPECT_EQ (xml->getNumChildElements(), 40);
    for (auto* child : xml->getChildIterator())
        EXPECT_TRUE (child->hasTagName ("PARAM"));
    auto* scene = xml->getChildByAttribute ("id", "scene");
    ASSERT_NE (scene, nullptr);
    // The scene is stored in the parameter's own units, and its default is 1.
    EXPECT_EQ (scene->getDoubleAttribute ("value"), 1.0);
    EXPECT_EQ (xml->getStringAttribute ("imagePath"), "");
    EXPECT_EQ (xml->getStringAttribute ("modelPath"), "");
    EXPECT_EQ (xml->getStringAttribute ("editorWidth"), "1060");
    EXPECT_EQ (xml->getStringAttribute ("editorHeight"), "700");
    EXPECT_EQ (xml->getStringAttribute ("panelVisible"), "1");
    EXPECT_EQ (xml->getStringAttribute ("recordPreset"), "0");
}

// Width is clamped to 480..8192, height to 320..8192 and the preset to 0..5. A missing size or
// preset keeps the current value, and a missing panel flag means shown. Text that is not a number
// reads as 0 and is then clamped, so width becomes 480, height 320 and the preset 0.
TEST (State, RestoreClampsEditorFieldsAndPreset)
{
    const struct
    {
        const char* width; const char* height; const char* preset; const char* panel;
        int expectedWidth, expectedHeight, expectedPreset; bool expectedPanel;
    } cases[] = {
        { "100", "9000", "-3", "0", 480, 8192, 0, false },
        { "9000", "100", "17", "1", 8192, 320, 5, true },
        { "1280", "720", "3", nullptr, 1280, 720, 3, true },     // missing panel flag shows the panel
        { nullptr, nullptr, nullptr, "0", 777, 555, 2, false },  // missing sizes and preset keep the current ones
        { "wide", "tall", "x", "no", 480, 320, 0, false },       // wrong types read as 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width ? c.width : "-") + " " + (c.height ? c.height : "-"));
        DriftglowProcessor processor;
        // The starting values differ from the defaults, so "kept the current one" can be told
        // apart from "reset to the default".
        processor.editorWidth = 777;
        processor.editorHeight = 555;
        processor.recordPreset = 2;
        processor.panelVisible = true;

        juce::XmlElement xml ("Driftglow");
        if (c.width != nullptr) xml.setAttribute ("editorWidth", c.width);
        if (c.height != nullptr) xml.setAttribute ("editorHeight", c.height);
        if (c.preset != nullptr) xml.setAttribute ("recordPreset", c.preset);
        if (c.panel != nullptr) xml.setAttribute ("panelVisible", c.panel);
        restore (processor, blockFromXml (xml));

        EXPECT_EQ (processor.editorWidth, c.expectedWidth);
        EXPECT_EQ (processor.editorHeight, c.expectedHeight);
        EXPECT_EQ (processor.recordPreset, c.expectedPreset);
        EXPECT_EQ (processor.panelVisible, c.expectedPanel);
    }
}

// Parameters are set with normalised values but read back in their own units: 0.75 of hue reads
// back as about 90, and 1.0 of fxPixelRate as 8.
TEST (State, RoundTripKeepsParametersAndUnknownAttributes)
{
    DriftglowProcessor first;
    first.parameters.getParameter ("scene")->setValueNotifyingHost (0.0f);
    first.parameters.getParameter ("hue")->setValueNotifyingHost (0.75f);
    first.parameters.getParameter ("fxPixelRate")->setValueNotifyingHost (1.0f);
    first.editorWidth = 1500;
    first.panelVisible = false;
    first.recordPreset = 4;

    auto xml = stateXml (saveState (first));
    ASSERT_NE (xml, nullptr);
    // Stands for an attribute written by a newer build. The restore must keep it, so the next save
    // is identical to the block that was restored.
    xml->setAttribute ("fromANewerVersion", "kept");
    const auto block = blockFromXml (*xml);

    DriftglowProcessor second;
    restore (second, block);
    EXPECT_EQ (second.parameters.getRawParameterValue ("scene")->load(), 0.0f);
    EXPECT_NEAR (second.parameters.getRawParameterValue ("hue")->load(), 90.0f, 1e-4);
    EXPECT_EQ (second.parameters.getRawParameterValue ("fxPixelRate")->load(), 8.0f);
    EXPECT_EQ (second.editorWidth, 1500);
    EXPECT_FALSE (second.panelVisible);
    EXPECT_EQ (second.recordPreset, 4);

    // The next save carries the unknown attribute again, and is otherwise the same block.
    EXPECT_EQ (saveState (second), block);
}

// Each block below is malformed in a different way. A restore of any of them must leave the
// parameters, the editor fields, both counters and the status exactly as they were.
TEST (State, RejectedBlocksChangeNothing)
{
    DriftglowProcessor processor;
    processor.parameters.getParameter ("zoom")->setValueNotifyingHost (0.9f);
    processor.editorWidth = 900;
    const Snapshot before (processor);

    // The XML is well formed but has the wrong root tag. Its editorWidth of 2000 would be visible
    // if it were applied instead of 900.
    juce::XmlElement other ("Other");
    other.setAttribute ("editorWidth", 2000);
    auto good = saveState (processor);

    // swapIfBigEndian writes the magic little-endian on any host, in the same byte order that the
    // save uses.
    auto withMagic = [] (juce::MemoryBlock block, juce::uint32 magic) {
        *static_cast<juce::uint32*> (block.getData()) = juce::ByteOrder::swapIfBigEndian (magic);
        return block;
    };
    // The length is copied in native order, which is the stored order on a little-endian machine.
    // Zero and -5 must both be rejected rather than read.
    auto withLength = [] (juce::MemoryBlock block, juce::int32 length) {
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        return block;
    };

    // A fixed seed makes the random blocks the same on every run.
    juce::Random random (99);
    juce::MemoryBlock noise (4000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", withMagic (good, 0x12345678) },
        { "zero length", withLength (good, 0) },
        { "negative length", withLength (good, -5) },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "root tag Other", blockFromXml (other) },
        { "random bytes", noise },
        { "random bytes after the magic", [&] { auto b = noise; std::memcpy (b.getData(), good.getData(), 4); return b; }() },
    };

    // Every case is restored into the same processor and compared with the same snapshot, so a
    // partial change left by an earlier case would also fail the later ones.
    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        restore (processor, block);
        before.expectUnchanged (processor);
        EXPECT_EQ (processor.editorWidth, 900);
    }

    // A null pointer with a size, as a confused host might pass.
    processor.setStateInformation (nullptr, 0);
    before.expectUnchanged (processor);
}

TEST (State, PicturePathReloadsAndEmptyPathReturnsToPlaceholder)
{
    juce::TemporaryFile picture (".png");
    // ImageMagick's convert writes a solid 40 x 20 PNG, and exit status 0 is required before the
    // test goes on.
    ASSERT_EQ (runExternalTool ({ "/usr/bin/convert", "-size", "40x20", "xc:#808000", picture.getFile().getFullPathName() }), 0);

    DriftglowProcessor first;
    first.loadImage (picture.getFile());
    const auto block = saveState (first);
    // The full path is saved, not just the file name.
    EXPECT_EQ (stateXml (block)->getStringAttribute ("imagePath"), picture.getFile().getFullPathName());

    DriftglowProcessor second;
    restore (second, block);
    // The counter rises by one with each restore below: 2 here, then 3 for the repeated restore,
    // then 4 for the return to the placeholder.
    EXPECT_EQ (second.imageVersion.load(), 2);
    EXPECT_EQ (second.getImage().getWidth(), 40);
    EXPECT_EQ (second.getImageName(), picture.getFile().getFileName());

    // Restoring the same block again decodes the file again.
    restore (second, block);
    EXPECT_EQ (second.imageVersion.load(), 3);

    // A state without a picture path returns to the placeholder.
    restore (second, saveState (*std::make_unique<DriftglowProcessor>()));
    EXPECT_EQ (second.imageVersion.load(), 4);
    EXPECT_EQ (second.getImageName(), "Placeholder");
    EXPECT_EQ (second.getImage().getWidth(), 1024);

    // A path that no longer exists reports the failure and keeps the picture.
    auto xml = stateXml (block);
    // The sibling file does not exist. The status names only the file, and the picture from the
    // step before, the placeholder, stays in place.
    xml->setAttribute ("imagePath", picture.getFile().getSiblingFile ("gone.png").getFullPathName());
    restore (second, blockFromXml (*xml));
    EXPECT_EQ (second.getStatus(), "Could not open image: gone.png");
    EXPECT_EQ (second.getImageName(), "Placeholder");
}
