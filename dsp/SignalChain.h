#pragma once

/** The effect engine. */
class SignalChain
{
public:
    void prepare (double newSampleRate) { sampleRate = newSampleRate; }

    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = 48000.0;
};
