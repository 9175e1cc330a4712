#include <juce_data_structures/juce_data_structures.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wzero-as-null-pointer-constant", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// The built VST3 bundle's binary is loaded into this program and driven through the VST3
// interfaces, as a host drives it, so that the wrapper's state code (JUCE's, built from our
// patched copy) runs here, under the sanitizers of the test build.

namespace
{
using namespace Steinberg;

// A host's memory stream. Through ISizeableStream the wrapper reads a state into a block of
// exactly the state's size, so a read past either end leaves the block.
class MemoryStream final : public IBStream,
                           public ISizeableStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (const juce::MemoryBlock& initial) : data (initial) {}

    const juce::MemoryBlock& getData() const { return data; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, IBStream_iid))
            *obj = static_cast<IBStream*> (this);
        else if (FUnknownPrivate::iidEqual (iid, ISizeableStream_iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
            return (*obj = nullptr, kNoInterface);

        addRef();
        return kResultOk;
    }

    // Lives on the test's stack; the count only has to balance.
    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
    uint32 PLUGIN_API release() override { return (uint32) --references; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) juce::jlimit ((int64) 0, (int64) data.getSize() - position, (int64) numBytes);
        data.copyTo (buffer, (int) position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        if ((size_t) (position + numBytes) > data.getSize())
            data.setSize ((size_t) (position + numBytes));
        data.copyFrom (buffer, (int) position, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.getSize();
        if (base + pos < 0 || base + pos > (int64) data.getSize())
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) data.getSize();
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        data.setSize ((size_t) size);
        position = juce::jmin (position, size);
        return kResultOk;
    }

private:
    juce::MemoryBlock data;
    int64 position = 0;
    int references = 1;
};

// The bundle's binary, loaded once and kept for the whole program (as hosts keep a module
// loaded while they may create instances).
IPluginFactory& pluginFactory()
{
    static IPluginFactory* factory = []
    {
        auto* handle = dlopen (DRIFTGLOW_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw std::runtime_error (std::string ("cannot load the VST3 binary: ") + dlerror());

        // On Linux a host calls ModuleEntry with the module handle before anything else.
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (handle))
            throw std::runtime_error ("the VST3 binary has no usable entry points");

        return getFactory();
    }();

    return *factory;
}

// One instance of the plug-in's audio component, initialised as a host does before it hands
// over a state.
class Component
{
public:
    Component()
    {
        auto& factory = pluginFactory();

        for (int32 i = 0; i < factory.countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory.createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        }

        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            throw std::runtime_error ("cannot create the plug-in's audio component");
    }

    ~Component()
    {
        component->terminate();
        component->release();
    }

    juce::MemoryBlock getState()
    {
        MemoryStream stream;
        EXPECT_EQ (component->getState (&stream), kResultOk);
        return stream.getData();
    }

    void setState (const juce::MemoryBlock& state)
    {
        MemoryStream stream (state);
        EXPECT_EQ (component->setState (&stream), kResultOk);
    }

private:
    Vst::IComponent* component = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Component)
};

constexpr size_t identifierSize = 15; // "JUCEPrivateData"

// A component state ends with the wrapper's private section: eight zero bytes, the section,
// its size as a 64-bit little-endian number and the text "JUCEPrivateData". These read the
// parts of a state the plug-in wrote itself.
juce::MemoryBlock ourBlockIn (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    const auto sectionSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + state.getSize() - identifierSize - 8);
    return juce::MemoryBlock (bytes, state.getSize() - identifierSize - 8 - sectionSize - 8);
}

juce::ValueTree privateSectionIn (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    const auto sectionSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + state.getSize() - identifierSize - 8);
    return juce::ValueTree::readFromData (bytes + state.getSize() - identifierSize - 8 - sectionSize, sectionSize);
}

juce::String savedEditorWidth (const juce::MemoryBlock& state)
{
    const auto ours = ourBlockIn (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (ours.getData(), (int) ours.getSize());
    return xml != nullptr && xml->hasTagName ("Driftglow") ? xml->getStringAttribute ("editorWidth") : "<not ours>";
}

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
} // namespace

// Sizes stored in front of "JUCEPrivateData" that do not fit in the block must not make the
// wrapper read outside it (the sanitizer run checks every read); the block then reaches our
// state code whole. A section that fits is read as the wrapper's own.
TEST (VST3WrapperState, PrivateSectionSizeIsBoundedByTheBlock)
{
    Component component;
    Component other;
    const auto baseline = component.getState();
    ASSERT_EQ (savedEditorWidth (baseline), "1060");
    ASSERT_FALSE ((bool) privateSectionIn (baseline).getProperty ("Bypass"));

    auto ourXml = juce::AudioProcessor::getXmlFromBinary (ourBlockIn (baseline).getData(), (int) ourBlockIn (baseline).getSize());
    ASSERT_NE (ourXml, nullptr);
    ourXml->setAttribute ("editorWidth", 1234);
    juce::MemoryBlock ours;
    juce::AudioProcessor::copyXmlToBinary (*ourXml, ours);

    juce::ValueTree bypassed ("JUCEPrivateData");
    bypassed.setProperty ("Bypass", true, nullptr);
    juce::MemoryOutputStream sectionStream;
    bypassed.writeToStream (sectionStream);
    const auto section = sectionStream.getMemoryBlock();

    const juce::uint64 blockSize = ours.getSize() + 8 + section.getSize() + 8 + identifierSize;
    const juce::uint64 mostThatFits = blockSize - 8 - identifierSize;

    struct Case
    {
        const char* name;
        juce::uint64 storedSize;
        bool oursRestored, sectionRead;
    };

    const Case cases[] = {
        { "2^40", juce::uint64 (1) << 40, true, false },
        { "2^48 - 1", (juce::uint64 (1) << 48) - 1, true, false },
        { "2^64 - 1", ~juce::uint64 (0), true, false },
        { "the block size", blockSize, true, false },
        { "one more than fits", mostThatFits + 1, true, false },
        { "the most that fits", mostThatFits, false, false },
        { "the section's own size", section.getSize(), true, true },
        { "zero", 0, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        component.setState (baseline);
        ASSERT_EQ (component.getState(), baseline);

        component.setState (withPrivateSection (ours, section, c.storedSize));

        const auto saved = component.getState();
        EXPECT_EQ (savedEditorWidth (saved), c.oursRestored ? "1234" : "1060");
        EXPECT_EQ ((bool) privateSectionIn (saved).getProperty ("Bypass"), c.sectionRead);

        other.setState (saved);
        EXPECT_EQ (other.getState(), saved);
    }
}
