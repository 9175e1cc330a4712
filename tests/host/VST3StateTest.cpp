#include "PluginHost.h"
#include "ExternalTool.h"

#include <gtest/gtest.h>

namespace
{
// JUCE's host keeps a VST3 plug-in's state as XML holding the component's own state (our
// block, followed by the wrapper's private data) in base64. A DAW reopening a project hands
// that component state back; these helpers reach our block inside it.
struct HostState
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::MemoryBlock component;

    explicit HostState (const juce::MemoryBlock& hostBlock)
        : xml (juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize()))
    {
        if (xml != nullptr)
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());
    }

    // Size of our block at the start of the component state: header, text and closing zero.
    size_t ourBlockSize() const
    {
        return component.getSize() < 8 ? 0 : 9 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
    }

    std::unique_ptr<juce::XmlElement> ourXml() const
    {
        return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    }

    // The host block with our block replaced by `replacement`, the wrapper's data kept.
    juce::MemoryBlock withOurBlock (const juce::MemoryBlock& replacement) const
    {
        juce::MemoryBlock newComponent (replacement);
        newComponent.append (static_cast<const char*> (component.getData()) + ourBlockSize(),
                             component.getSize() - ourBlockSize());
        return withComponent (newComponent);
    }

    // The host block with the whole component state replaced.
    juce::MemoryBlock withComponent (const juce::MemoryBlock& newComponent) const
    {
        juce::XmlElement copy (*xml);
        copy.getChildByName ("IComponent")->deleteAllTextElements();
        copy.getChildByName ("IComponent")->addTextElement (newComponent.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (copy, result);
        return result;
    }
};

juce::MemoryBlock hostState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

juce::String savedAttribute (juce::AudioPluginInstance& instance, const char* name)
{
    auto ours = HostState (hostState (instance)).ourXml();
    return ours != nullptr ? ours->getStringAttribute (name) : juce::String ("<no state>");
}

// The model is parsed on the plug-in's pool; its path is saved only once it has loaded.
bool waitForSavedModelPath (juce::AudioPluginInstance& instance, const juce::String& path)
{
    for (int i = 0; i < 600; ++i)
    {
        if (savedAttribute (instance, "modelPath") == path)
            return true;

        pumpMessages (50);
    }

    return false;
}

// A component state as the wrapper writes one: our block, eight zero bytes, the wrapper's private
// section, the section's size as a 64-bit little-endian number (here `storedSize`, which a
// forged project can set to anything), and the text "JUCEPrivateData".
juce::MemoryBlock withPrivateSection (const juce::MemoryBlock& ours, const juce::MemoryBlock& section,
                                      juce::uint64 storedSize)
{
    juce::MemoryOutputStream out;
    out.write (ours.getData(), ours.getSize());
    out.writeInt64 (0);
    out.write (section.getData(), section.getSize());
    out.writeInt64 ((juce::int64) storedSize);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

// The wrapper's own private section: a value tree holding the bypass state.
juce::MemoryBlock bypassSection (bool bypassed)
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", bypassed, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

void expectBitExactPassThrough (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::Random random (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    const juce::AudioBuffer<float> original (buffer);

    juce::MidiBuffer midi;
    instance.prepareToPlay (44100.0, 256);
    instance.processBlock (buffer, midi);
    instance.releaseResources();

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), sizeof (float) * 256), 0)
            << "channel " << ch;
}

// A binary STL of a small closed tetrahedron.
juce::MemoryBlock tetrahedronStl()
{
    const float p[4][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    const int faces[4][3] = { { 0, 2, 1 }, { 0, 1, 3 }, { 0, 3, 2 }, { 1, 2, 3 } };

    juce::MemoryOutputStream out;
    char header[80] = "tetrahedron";
    out.write (header, 80);
    out.writeInt (4);

    for (auto& face : faces)
    {
        const float normal[3] = { 0, 0, 0 };
        out.write (normal, sizeof (normal));
        for (int corner : face)
            out.write (p[corner], sizeof (p[corner]));
        out.writeShort (0);
    }

    return out.getMemoryBlock();
}
} // namespace

TEST (VST3State, ProjectRoundTripWithPictureAndModel)
{
    juce::TemporaryFile folderHolder;
    auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());

    auto picture = folder.getChildFile ("cover.png");
    ASSERT_EQ (runExternalTool ({ "/usr/bin/convert", "-size", "320x180", "gradient:orange-purple", picture.getFullPathName() }), 0);
    auto model = folder.getChildFile ("shape.stl");
    const auto stl = tetrahedronStl();
    ASSERT_TRUE (model.replaceWithData (stl.getData(), stl.getSize()));

    // A project that names the picture and the model, as a host gives it back on reopening.
    auto first = createInstance();
    HostState fresh (hostState (*first));
    ASSERT_NE (fresh.xml, nullptr);
    auto ours = fresh.ourXml();
    ASSERT_NE (ours, nullptr);
    ours->setAttribute ("imagePath", picture.getFullPathName());
    ours->setAttribute ("modelPath", model.getFullPathName());
    juce::MemoryBlock project;
    juce::AudioProcessor::copyXmlToBinary (*ours, project);

    first->setStateInformation (fresh.withOurBlock (project).getData(), (int) fresh.withOurBlock (project).getSize());
    EXPECT_EQ (savedAttribute (*first, "imagePath"), picture.getFullPathName());
    ASSERT_TRUE (waitForSavedModelPath (*first, model.getFullPathName()));

    // Saved by instance 1, restored into instance 2.
    const auto saved = hostState (*first);
    auto second = createInstance();
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (savedAttribute (*second, "imagePath"), picture.getFullPathName());
    ASSERT_TRUE (waitForSavedModelPath (*second, model.getFullPathName()));

    const auto savedAgain = hostState (*second);
    EXPECT_EQ (HostState (savedAgain).component, HostState (saved).component);

    // Garbage where our block should be leaves instance 2 as it was, and working.
    HostState current (savedAgain);
    juce::MemoryBlock good (current.component.getData(), current.ourBlockSize());
    juce::XmlElement otherRoot ("Other");
    otherRoot.setAttribute ("modelPath", "");
    juce::MemoryBlock wrongRoot;
    juce::AudioProcessor::copyXmlToBinary (otherRoot, wrongRoot);
    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x55;
    juce::MemoryBlock noise (3000);
    juce::Random (5).fillBitsRandomly (noise.getData(), noise.getSize());

    const std::pair<const char*, juce::MemoryBlock> garbage[] = {
        { "short", juce::MemoryBlock (good.getData(), 6) },
        { "wrong magic", wrongMagic },
        { "wrong root tag", wrongRoot },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "random bytes", noise },
    };

    for (const auto& [name, block] : garbage)
    {
        SCOPED_TRACE (name);
        const auto hostBlock = current.withOurBlock (block);
        second->setStateInformation (hostBlock.getData(), (int) hostBlock.getSize());
        pumpMessages (20);

        EXPECT_EQ (HostState (hostState (*second)).component, current.component);

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        second->prepareToPlay (44100.0, 256);
        second->processBlock (buffer, midi);
        second->releaseResources();
    }
}

// A project's component state ends with the wrapper's private section, whose stored size the
// wrapper reads before our code sees the block. A size that does not fit in the block makes the
// wrapper ignore the section and hand the whole block to us; one that fits is the wrapper's.
TEST (VST3State, ForgedPrivateSectionSizes)
{
    auto instance = createInstance();
    auto other = createInstance();
    const auto baseline = hostState (*instance);
    HostState fresh (baseline);
    ASSERT_NE (fresh.xml, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    // Our block, marked so that a restore of it shows in the state saved afterwards.
    auto ourXml = fresh.ourXml();
    ASSERT_NE (ourXml, nullptr);
    ourXml->setAttribute ("editorWidth", 1234);
    juce::MemoryBlock ours;
    juce::AudioProcessor::copyXmlToBinary (*ourXml, ours);

    // The section asks for bypass, so a read of it shows too.
    const auto section = bypassSection (true);
    const juce::uint64 blockSize = ours.getSize() + 8 + section.getSize() + 8 + 15;
    const juce::uint64 mostThatFits = blockSize - 8 - 15;

    struct Case
    {
        const char* name;
        juce::uint64 storedSize;
        bool oursRestored, sectionRead;
    };

    const Case cases[] = {
        { "2^40", juce::uint64 (1) << 40, true, false },
        { "2^48 - 1", (juce::uint64 (1) << 48) - 1, true, false },
        { "the block size", blockSize, true, false },
        { "one more than fits", mostThatFits + 1, true, false },
        // Fits, but leaves nothing before the section for our block.
        { "the most that fits", mostThatFits, false, false },
        { "the section's own size", section.getSize(), true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        instance->setStateInformation (baseline.getData(), (int) baseline.getSize());
        ASSERT_EQ (savedAttribute (*instance, "editorWidth"), "1060");
        ASSERT_EQ (bypass->getValue(), 0.0f);

        const auto forged = fresh.withComponent (withPrivateSection (ours, section, c.storedSize));
        instance->setStateInformation (forged.getData(), (int) forged.getSize());
        pumpMessages (20);

        EXPECT_EQ (savedAttribute (*instance, "editorWidth"), juce::String (c.oursRestored ? "1234" : "1060"));
        EXPECT_EQ (bypass->getValue(), c.sectionRead ? 1.0f : 0.0f);
        expectBitExactPassThrough (*instance);

        // What the instance saves now is a state of ours that another instance restores.
        const auto saved = hostState (*instance);
        ASSERT_NE (HostState (saved).ourXml(), nullptr);
        EXPECT_TRUE (HostState (saved).ourXml()->hasTagName ("Driftglow"));
        other->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (HostState (hostState (*other)).component, HostState (saved).component);
    }
}
