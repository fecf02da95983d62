#pragma once

#include "core/FactoryPrograms.h"
#include "core/Parameters.h"
#include "dsp/SignalChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VesperProcessor : public juce::AudioProcessor
{
public:
    VesperProcessor();
    ~VesperProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The XML of a state block, or null when the block is not one that setStateInformation
        applies. Safe on any bytes, so preset files can be checked before they are applied. */
    static std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Returns every parameter to its default, then applies the program's settings. */
    void loadFactoryProgram (int index);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState parameters;

    const SignalChain& getEngine() const noexcept { return engine; }

private:
    /** The atomic plain value behind each parameter, fetched once so the audio thread never searches. */
    struct RawValues
    {
        explicit RawValues (juce::AudioProcessorValueTreeState&);

        std::atomic<float>* wall;
        std::atomic<float>* tone;
        std::atomic<float>* mix;
        std::atomic<float>* satDrive;
        std::atomic<float>* bite;
        std::atomic<float>* fuzzFilter;
        std::atomic<float>* fuzzVol;
        std::atomic<float>* ampBass;
        std::atomic<float>* ampTreble;
        std::atomic<float>* fuzzOn;
        std::atomic<float>* glide;
        std::atomic<float>* shimmer;
        std::atomic<float>* duck;
        std::atomic<float>* trem;
        std::atomic<float>* freeze;
        std::atomic<float>* swell;
        std::atomic<float>* ampOn;
        std::atomic<float>* glideOn;
        std::atomic<float>* smearOn;
        std::atomic<float>* delayOn;
        std::atomic<float>* reverbOn;
        std::atomic<float>* shimmerOn;
        std::atomic<float>* tremOn;
        std::atomic<float>* dlySync;
        std::atomic<float>* chDepth;
        std::atomic<float>* chRate;
        std::atomic<float>* dlyTime;
        std::atomic<float>* dlyFb;
        std::atomic<float>* dlyMix;
        std::atomic<float>* revSize;
        std::atomic<float>* revDecay;
        std::atomic<float>* revMix;
        std::atomic<float>* preDly;
        std::atomic<float>* tilt;
        std::atomic<float>* outTrim;
        std::atomic<float>* gateThresh;
        std::atomic<float>* subLevel;
        std::atomic<float>* subTone;
        std::atomic<float>* swellTime;
        std::atomic<float>* tapeWow;
        std::atomic<float>* tapeFlut;
        std::atomic<float>* width;
        std::atomic<float>* gateOn;
        std::atomic<float>* subOn;
        std::atomic<float>* tapeOn;
    };

    void keepUnlistedParameters (juce::XmlElement& root);
    ChainSettings readChainSettings() const;
    void processAndBlend (juce::AudioBuffer<float>&, float mix);

    SignalChain engine;
    const RawValues raw;

    /** The input of the first two channels, kept for the dry/wet blend; sized in prepareToPlay. */
    juce::AudioBuffer<float> dryCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VesperProcessor)
};
