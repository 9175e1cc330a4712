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
