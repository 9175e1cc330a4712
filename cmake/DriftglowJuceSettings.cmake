# JUCE settings shared by the plug-in and by the test programs that build their own JUCE
# (the VST3 host test), so both see the same module configuration.
# FLAC and Ogg Vorbis are off: the program reads and writes no compressed audio, and Debian's
# JUCE would need the system codec libraries linked by hand for them.

set(DRIFTGLOW_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    # Tests pump the message loop with runDispatchLoopUntil.
    JUCE_MODAL_LOOPS_PERMITTED=1)

# Headers precompiled once per target for our own sources and for the test programs.
set(DRIFTGLOW_PRECOMPILED_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>
    <juce_opengl/juce_opengl.h>
    <atomic>
    <memory>
    <vector>)
