#include "reliability/RealtimeScope.h"

// The compile-time effect analysis would flag every call into code that carries no annotation
// (all of JUCE); the run-time sanitizer is what judges what actually happens.
#if VESPER_REALTIME_SANITIZER
#pragma clang diagnostic ignored "-Wfunction-effects"
#pragma clang diagnostic ignored "-Wperf-constraint-implies-noexcept"
#endif

namespace reliability
{
void processOnAudioThread (VesperProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) VESPER_NONBLOCKING
{
    processor.processBlock (buffer, midi);
}

void processOnAudioThread (SignalChain& chain, juce::AudioBuffer<float>& buffer) VESPER_NONBLOCKING
{
    chain.process (buffer);
}

void allocateOnAudioThread() VESPER_NONBLOCKING
{
    auto* volatile samples = new float[64];
    delete[] samples;
}
} // namespace reliability
