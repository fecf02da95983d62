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

    /** A state file (a user preset, a state the standalone app saves) is read only up to this
        size: the parameters' block is a few kilobytes, and room is left for elements and
        attributes kept from elsewhere. */
    static constexpr size_t maxStateFileBytes = 64 * 1024;

    /** The state block, which restoreState and every file reader of the product take back with
        the same values: what was kept from another block (elements, attributes, a root of
        another name) is kept only while the whole fits every bound those readers hold, and is
        otherwise left out, leaving the parameters alone. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** setStateInformation, telling whether the block was one it applies: a preset that was not
        is reported as not loaded, and changed nothing. */
    bool restoreState (const void* data, int sizeInBytes);

    /** The XML of a state block, or null when the block is not one that restoreState applies.
        Safe on any bytes. */
    static std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Whether the engine is built for the rate: 8 kHz to 768 kHz. prepareToPlay at any other rate
        leaves the preparation as it was (before the first, blocks pass through unprocessed). */
    static bool isServableSampleRate (double sampleRate);

    /** Returns every parameter to its default, then applies the program's settings. */
    void loadFactoryProgram (int index);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState parameters;

    const SignalChain& getEngine() const noexcept { return engine; }

private:
    /** The atomic plain value behind each parameter, in table order, fetched once so the audio thread
        never searches. */
    using RawValues = std::array<std::atomic<float>*, numParameters>;

    static RawValues fetchRawValues (juce::AudioProcessorValueTreeState&);

    void keepUnlistedParameters (juce::XmlElement& root);
    void addCurrentValue (juce::XmlElement& root, const ParameterInfo&) const;
    void holdFiniteValues() noexcept;
    ChainSettings readChainSettings() const;
    void processAndBlend (juce::AudioBuffer<float>&, float mix);

    SignalChain engine;
    const RawValues raw;
    const size_t mixIndex;
    const size_t delaySyncIndex;

    /** The block's plain values, in table order: a raw value that is not finite (a host's NaN)
        holds the last finite one, the default before there is one. Audio thread only. */
    std::array<float, numParameters> heldValues {};

    /** The input of the first two channels, kept for the dry/wet blend; sized in prepareToPlay. */
    juce::AudioBuffer<float> dryCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VesperProcessor)
};
