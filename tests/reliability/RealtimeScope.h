#pragma once

#include "core/VesperProcessor.h"

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define VESPER_REALTIME_SANITIZER 1
#endif
#endif

#ifndef VESPER_REALTIME_SANITIZER
#define VESPER_REALTIME_SANITIZER 0
#endif

#if VESPER_REALTIME_SANITIZER
#define VESPER_NONBLOCKING [[clang::nonblocking]]
#else
#define VESPER_NONBLOCKING
#endif

namespace reliability
{
/** True in the RealtimeSanitizer build, where the calls below are checked. */
constexpr bool realtimeSanitizerActive = VESPER_REALTIME_SANITIZER == 1;

/** The host's audio callback. In the RealtimeSanitizer build any allocation, lock or blocking
    system call made inside it, at any depth, stops the program with a report. */
void processOnAudioThread (VesperProcessor&, juce::AudioBuffer<float>&, juce::MidiBuffer&) VESPER_NONBLOCKING;

/** The engine's block, checked the same way: its recovery from a non-finite state included. */
void processOnAudioThread (SignalChain&, juce::AudioBuffer<float>&) VESPER_NONBLOCKING;

/** Allocates inside a checked scope: shows that the check is live. */
void allocateOnAudioThread() VESPER_NONBLOCKING;
} // namespace reliability
