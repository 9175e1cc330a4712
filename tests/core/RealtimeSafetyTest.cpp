/*
 * Proves that the processor's audio callback neither allocates nor takes a lock. The global
 * allocation functions are replaced and the pthread lock calls interposed, so that while a Scope
 * lives on a thread, each such call from that thread bumps shared atomic counters. The first test
 * checks that the hook really sees both kinds of call. The others run processBlock under a Scope
 * across layouts, block sizes, play-head states and wrapper types, and while the callback feeds an
 * armed video recorder.
 */
#include "core/ProcessorTestSupport.h"
#include "recorder/VideoRecorderTestAccess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>

// A hook that counts heap and lock calls made by the thread that armed it. It replaces the
// global operator new and delete; in plain builds it replaces malloc and its relatives too,
// while sanitizer builds (whose runtimes own malloc) report every allocation through the
// runtime's allocation hooks instead. pthread mutex and rwlock locking is interposed through
// the dynamic linker. JUCE's containers allocate through malloc, std containers through new.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define DRIFTGLOW_HOOK_MALLOC 0
// A sanitizer runtime entry that registers callbacks run on every allocation and every free.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
#else
 #define DRIFTGLOW_HOOK_MALLOC 1
#endif

namespace realtimeHook
{
// Initial-exec TLS of a plain type: reading it never allocates.
thread_local bool armed = false;
// Only armed threads add to these counters. Relaxed ordering is enough because the tests read them
// on the same thread that counted.
std::atomic<int> heapCalls { 0 };
std::atomic<int> lockCalls { 0 };

inline void noteHeap() noexcept
{
    // Threads that never arm pay only a thread-local read.
    if (armed)
        heapCalls.fetch_add (1, std::memory_order_relaxed);
}

inline void noteLock() noexcept
{
    if (armed)
        lockCalls.fetch_add (1, std::memory_order_relaxed);
}

struct Scope
{
    // A new Scope zeroes the global counters, so only one Scope should be live at a time.
    Scope() noexcept
    {
        heapCalls = 0;
        lockCalls = 0;
        armed = true;
    }

    // Disarming at scope exit keeps the test's own later work, such as failure messages, out of
    // the counts.
    ~Scope() noexcept { armed = false; }
};

// The interposed function's real definition, looked up once. No function-local static: its
// guard could itself take a lock and recurse into the hook.
template <typename Fn>
Fn next (std::atomic<void*>& slot, const char* name) noexcept
{
    // The acquire load pairs with the release store, so a thread that sees the pointer can call
    // it; a thread that still finds null looks the symbol up itself.
    auto* fn = slot.load (std::memory_order_acquire);

    if (fn == nullptr)
    {
        // RTLD_NEXT finds the next definition after this program's own, which is the C library's.
        fn = dlsym (RTLD_NEXT, name);
        slot.store (fn, std::memory_order_release);
    }

    return reinterpret_cast<Fn> (fn);
}

std::atomic<void*> realMutexLock { nullptr }, realMutexTrylock { nullptr };
std::atomic<void*> realRdlock { nullptr }, realWrlock { nullptr };

#if ! DRIFTGLOW_HOOK_MALLOC
// The hooks are installed during static initialisation, through this constant's initialiser. The
// free hook ignores null, as release does.
const int sanitizerHooksInstalled = __sanitizer_install_malloc_and_free_hooks (
    [] (const volatile void*, std::size_t) { noteHeap(); },
    [] (const volatile void* p) { if (p != nullptr) noteHeap(); });
#endif

void* allocate (std::size_t size)
{
    noteHeap();

    // A request for zero bytes becomes one byte, so operator new still returns a distinct non-null
    // pointer.
    if (auto* p = std::malloc (size != 0 ? size : 1))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteHeap();
    void* p = nullptr;
    // posix_memalign needs an alignment of at least sizeof(void*), so smaller requests are raised;
    // on a 64-bit build, 4 becomes 8.
    const auto align = juce::jmax ((std::size_t) alignment, sizeof (void*));

    if (posix_memalign (&p, align, size != 0 ? size : 1) != 0)
        throw std::bad_alloc();

    return p;
}

void release (void* p) noexcept
{
    // Freeing null does nothing and is not counted.
    if (p != nullptr)
        noteHeap();

    std::free (p);
}
} // namespace realtimeHook

void* operator new (std::size_t size) { return realtimeHook::allocate (size); }
void* operator new[] (std::size_t size) { return realtimeHook::allocate (size); }
// The nothrow forms share the throwing path and turn bad_alloc into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return realtimeHook::allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return realtimeHook::allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return realtimeHook::allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return realtimeHook::allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return realtimeHook::allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return realtimeHook::allocateAligned (size, a); } catch (...) { return nullptr; }
}

// Every delete form, sized and aligned included, ends in free, which suits memory from both malloc
// and posix_memalign.
void operator delete (void* p) noexcept { realtimeHook::release (p); }
void operator delete[] (void* p) noexcept { realtimeHook::release (p); }
void operator delete (void* p, std::size_t) noexcept { realtimeHook::release (p); }
void operator delete[] (void* p, std::size_t) noexcept { realtimeHook::release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { realtimeHook::release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { realtimeHook::release (p); }
void operator delete (void* p, std::align_val_t) noexcept { realtimeHook::release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { realtimeHook::release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { realtimeHook::release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { realtimeHook::release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { realtimeHook::release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { realtimeHook::release (p); }

extern "C"
{
#if DRIFTGLOW_HOOK_MALLOC
// These are the C library's internal allocator names; calling them reaches the real allocator
// without going back through the replacements below.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) noexcept
{
    realtimeHook::noteHeap();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    realtimeHook::noteHeap();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    realtimeHook::noteHeap();
    return __libc_realloc (p, size);
}

void free (void* p) noexcept
{
    if (p != nullptr)
        realtimeHook::noteHeap();

    __libc_free (p);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
{
    realtimeHook::noteHeap();

    // The alignment must be a power of two and at least sizeof(void*), or the result is EINVAL;
    // for example, 24 fails because 24 & 23 = 16.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    // On failure *out is left untouched.
    auto* p = __libc_memalign (alignment, size);

    if (p == nullptr)
        return ENOMEM;

    *out = p;
    return 0;
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    realtimeHook::noteHeap();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    realtimeHook::noteHeap();
    return __libc_memalign (alignment, size);
}
#endif

int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    // Each interposer finds the real function, counts the call, then forwards the same argument
    // and returns the real result.
    const auto real = realtimeHook::next<int (*) (pthread_mutex_t*)> (realtimeHook::realMutexLock, "pthread_mutex_lock");
    realtimeHook::noteLock();
    return real (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
{
    const auto real = realtimeHook::next<int (*) (pthread_mutex_t*)> (realtimeHook::realMutexTrylock, "pthread_mutex_trylock");
    realtimeHook::noteLock();
    return real (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    const auto real = realtimeHook::next<int (*) (pthread_rwlock_t*)> (realtimeHook::realRdlock, "pthread_rwlock_rdlock");
    realtimeHook::noteLock();
    return real (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    const auto real = realtimeHook::next<int (*) (pthread_rwlock_t*)> (realtimeHook::realWrlock, "pthread_rwlock_wrlock");
    realtimeHook::noteLock();
    return real (l);
}
}

namespace
{
using Set = juce::AudioChannelSet;
using Wrapper = juce::AudioProcessor;

// Storing into a volatile keeps the allocations below from being optimised away.
void* volatile sink = nullptr;
} // namespace

// The hook must see what it is meant to catch, or the test below proves nothing.
TEST (RealtimeHook, SeesAllocationsAndLocks)
{
    {
        realtimeHook::Scope scope;
        sink = new int (1);
        EXPECT_GE (realtimeHook::heapCalls.load(), 1);
    }
    delete static_cast<int*> (sink);

    {
        realtimeHook::Scope scope;
        // The scope is declared first, so it is still armed when the block is freed.
        juce::HeapBlock<float> block (1000);
        sink = block.get();
        EXPECT_GE (realtimeHook::heapCalls.load(), 1);
    }

    {
        // The lock objects are built before the scope, so only the locking itself is measured.
        juce::CriticalSection lock;
        realtimeHook::Scope scope;
        const juce::ScopedLock sl (lock);
        EXPECT_GE (realtimeHook::lockCalls.load(), 1);
    }

    {
        std::mutex lock;
        realtimeHook::Scope scope;
        const std::lock_guard<std::mutex> guard (lock);
        EXPECT_GE (realtimeHook::lockCalls.load(), 1);
    }
}

TEST (AudioCallback, NeverAllocatesOrLocks)
{
    // Each case chooses the wrapper type, the input and output layouts, the block size, whether a
    // play head is attached, and whether it reports a position.
    const struct
    {
        const char* name;
        Wrapper::WrapperType wrapper;
        Set in, out;
        int samples;
        bool withPlayHead;
        bool positionAnswered;
    } cases[] = {
        { "stereo with a host play head", Wrapper::wrapperType_VST3, Set::stereo(), Set::stereo(), 512, true, true },
        { "mono with a host play head", Wrapper::wrapperType_VST3, Set::mono(), Set::mono(), 512, true, true },
        { "very long stereo block", Wrapper::wrapperType_VST3, Set::stereo(), Set::stereo(), 100000, true, true },
        { "very long mono block", Wrapper::wrapperType_VST3, Set::mono(), Set::mono(), 100000, true, true },
        { "play head without a position", Wrapper::wrapperType_VST3, Set::stereo(), Set::stereo(), 512, true, false },
        { "no play head", Wrapper::wrapperType_VST3, Set::stereo(), Set::stereo(), 512, false, false },
        { "no input, outputs cleared", Wrapper::wrapperType_VST3, Set::disabled(), Set::stereo(), 512, true, true },
        { "standalone", Wrapper::wrapperType_Standalone, Set::stereo(), Set::stereo(), 512, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessorAs<AnyLayoutProcessor> (c.wrapper);
        ASSERT_TRUE (setLayout (*processor, c.in, c.out));
        // prepareToPlay gets each case's own block size, and every later call uses blocks of
        // exactly that size, including the 100000-sample ones.
        processor->prepareToPlay (48000.0, c.samples);

        TestPlayHead head;
        if (c.positionAnswered)
            head.position = makePosition (120.0, 4.0, true);
        if (c.withPlayHead)
            processor->setPlayHead (&head);

        // Two channels of a repeating ramp from 0 to 0.199, so the callback never sees silence.
        juce::AudioBuffer<float> buffer (2, c.samples);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.samples; ++i)
                buffer.setSample (ch, i, 0.001f * (float) ((i + ch) % 200));
        juce::MidiBuffer midi;

        // The first block counts too: lazy set-up on the audio thread would be a fault as well.
        for (int block = 0; block < 3; ++block)
        {
            // The counts are copied while the scope is armed; the EXPECTs run after it ends, so
            // gtest's own allocations are not counted.
            int heap = 0, locks = 0;
            {
                realtimeHook::Scope scope;
                processor->processBlock (buffer, midi);
                heap = realtimeHook::heapCalls.load();
                locks = realtimeHook::lockCalls.load();
            }
            EXPECT_EQ (heap, 0) << "block " << block;
            EXPECT_EQ (locks, 0) << "block " << block;
        }

        if (c.in.size() > 0)
        {
            // Three blocks move the write index by 3 * samples, wrapped by the mask; 512 samples
            // gives 1536. This is checked only for cases with an input.
            EXPECT_EQ (processor->audioRing.writeIndex.load(), (3 * c.samples) & AudioRing::mask);
        }
    }
}

// The recorder's feed in the callback: starting a take, filling its ring (also past full, when
// frames are counted as lost), and ending it by the host's transport or a new sample rate.
TEST (AudioCallback, FeedsARecordingWithoutAllocatingOrLocking)
{
    // playingLater and rateLater apply to the last block only, and after is the recorder state
    // expected once every block has run.
    const struct
    {
        const char* name;
        Wrapper::WrapperType wrapper;
        Set in;
        int samples, blocks;
        bool playingLater;
        double rateLater;
        RecorderState after;
    } cases[] = {
        { "standalone stereo", Wrapper::wrapperType_Standalone, Set::stereo(), 512, 4, true, 48000.0, RecorderState::recording },
        { "host mono", Wrapper::wrapperType_VST3, Set::mono(), 512, 4, true, 48000.0, RecorderState::recording },
        { "ring overflowing", Wrapper::wrapperType_Standalone, Set::stereo(), 100000, 4, true, 48000.0, RecorderState::recording },
        { "host stops", Wrapper::wrapperType_VST3, Set::stereo(), 512, 4, false, 48000.0, RecorderState::saving },
        { "sample rate changes", Wrapper::wrapperType_Standalone, Set::stereo(), 512, 4, true, 44100.0, RecorderState::saving },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessorAs<AnyLayoutProcessor> (c.wrapper);
        ASSERT_TRUE (setLayout (*processor, c.in, c.in));
        // Changing the rate with setRateAndBufferSizeDetails before the last block, with no new
        // prepareToPlay, is what drives the "sample rate changes" case.
        processor->setRateAndBufferSizeDetails (48000.0, c.samples);
        processor->prepareToPlay (48000.0, c.samples);

        TestPlayHead head;
        head.position = makePosition (120.0, 4.0, true);
        processor->setPlayHead (&head);
        // The test access class puts the recorder straight into recording, bypassing the usual
        // start path.
        VideoRecorderTestAccess::arm (processor->recorder, { 16, 16, 30 });

        // The buffer is silent and has as many channels as the input layout.
        juce::AudioBuffer<float> buffer (c.in.size(), c.samples);
        buffer.clear();
        juce::MidiBuffer midi;

        for (int block = 0; block < c.blocks; ++block)
        {
            if (block == c.blocks - 1)
            {
                // On the last block the play head moves from beat 4 to beat 8 and may stop, and
                // the rate may change. A stop or a new rate must leave the recorder saving;
                // otherwise it keeps recording.
                head.position = makePosition (120.0, 8.0, c.playingLater);
                processor->setRateAndBufferSizeDetails (c.rateLater, c.samples);
            }

            int heap = 0, locks = 0;
            {
                realtimeHook::Scope scope;
                processor->processBlock (buffer, midi);
                heap = realtimeHook::heapCalls.load();
                locks = realtimeHook::lockCalls.load();
            }
            EXPECT_EQ (heap, 0) << "block " << block;
            EXPECT_EQ (locks, 0) << "block " << block;
        }

        EXPECT_EQ (processor->recorder.getState(), c.after);
        // The recorder is set back to idle before the processor goes out of scope.
        VideoRecorderTestAccess::setState (processor->recorder, RecorderState::idle);
    }
}
