#include "core/VesperProcessor.h"
#include "core/CabinetFile.h"
#include "editor/VesperEditor.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
constexpr double tailSeconds = 12.0;
const char* const pluginName = "Vesper";

// A dotted eighth at the host tempo, held within the delay's range.
constexpr double dottedEighthMsAtOneBpm = 45000.0;
constexpr double shortestSyncedDelayMs = 80.0;
constexpr double longestSyncedDelayMs = 1200.0;

// Above this the blend is all wet and the dry copy is skipped.
constexpr float fullyWetMix = 0.999f;

// The rates the engine is built for: its delay memories grow with the rate, and no real session
// runs outside these.
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 768000.0;

std::optional<double> hostTempo (const juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return {};

    const auto position = playHead->getPosition();

    if (! position.hasValue())
        return {};

    const auto bpm = position->getBpm();

    if (! bpm.hasValue() || ! std::isfinite (*bpm) || *bpm <= 0.0)
        return {};

    return *bpm;
}
} // namespace

VesperProcessor::RawValues VesperProcessor::fetchRawValues (juce::AudioProcessorValueTreeState& tree)
{
    RawValues values {};

    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = tree.getRawParameterValue (parameterTable()[i].id);
        jassert (values[i] != nullptr);
    }

    return values;
}

VesperProcessor::VesperProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      raw (fetchRawValues (parameters)),
      mixIndex ((size_t) parameterIndex ("mix")),
      delaySyncIndex ((size_t) parameterIndex ("dlySync"))
{
    for (size_t i = 0; i < heldValues.size(); ++i)
        heldValues[i] = parameterTable()[i].defaultValue;
}

VesperProcessor::~VesperProcessor() = default;

const juce::String VesperProcessor::getName() const { return pluginName; }

bool VesperProcessor::isServableSampleRate (double sampleRate)
{
    return sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate;
}

void VesperProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate the engine is not built for (not a number included) leaves the preparation as it was.
    if (! isServableSampleRate (sampleRate))
        return;

    engine.prepare (sampleRate, CabinetFile::read (sampleRate));
    dryCopy.setSize (2, std::max (1, maximumExpectedSamplesPerBlock));
}

void VesperProcessor::releaseResources() {}

void VesperProcessor::holdFiniteValues() noexcept
{
    for (size_t i = 0; i < raw.size(); ++i)
        if (const auto value = raw[i]->load(); std::isfinite (value))
            heldValues[i] = value;
}

ChainSettings VesperProcessor::readChainSettings() const
{
    auto s = makeChainSettings ([this] (size_t i) { return heldValues[i]; });

    if (heldValues[delaySyncIndex] > 0.5f)
        if (const auto bpm = hostTempo (getPlayHead()))
            s.dlyTime = static_cast<float> (std::clamp (dottedEighthMsAtOneBpm / *bpm, shortestSyncedDelayMs,
                                                        longestSyncedDelayMs));

    return s;
}

void VesperProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numOutputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto channel = getTotalNumInputChannels(); channel < numOutputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    if (! engine.isPrepared())
        return;

    holdFiniteValues();
    engine.setParameters (readChainSettings());

    const auto mix = std::clamp (heldValues[mixIndex] * 0.01f, 0.0f, 1.0f);

    if (mix >= fullyWetMix)
        engine.process (buffer);
    else
        processAndBlend (buffer, mix);
}

/** Runs the engine and blends each processed channel with its own input. A block longer than the
    dry copy (a host that sends more than it announced) goes through in pieces of the copy's size,
    so the audio thread never allocates. Channels the engine leaves alone stay as they are. */
void VesperProcessor::processAndBlend (juce::AudioBuffer<float>& buffer, float mix)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numBlended = std::min (buffer.getNumChannels(), dryCopy.getNumChannels());
    const auto pieceLength = dryCopy.getNumSamples();

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const auto length = std::min (pieceLength, numSamples - start);

        for (int channel = 0; channel < numBlended; ++channel)
            dryCopy.copyFrom (channel, 0, buffer, channel, start, length);

        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        engine.process (piece);

        for (int channel = 0; channel < numBlended; ++channel)
        {
            const auto* dry = dryCopy.getReadPointer (channel);
            auto* wet = piece.getWritePointer (channel);

            // The host's own samples, except one that is not a number, which cannot be passed on.
            for (int n = 0; n < length; ++n)
                wet[n] = (std::isfinite (dry[n]) ? dry[n] : 0.0f) * (1.0f - mix) + wet[n] * mix;
        }
    }
}

double VesperProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool VesperProcessor::acceptsMidi() const { return false; }
bool VesperProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VesperProcessor::createEditor()
{
    return new VesperEditor (*this);
}

bool VesperProcessor::hasEditor() const { return true; }

// The host sees a single program; the factory programs live in the preset menu.
int VesperProcessor::getNumPrograms() { return 1; }
int VesperProcessor::getCurrentProgram() { return 0; }
void VesperProcessor::setCurrentProgram (int) {}
const juce::String VesperProcessor::getProgramName (int) { return pluginName; }
void VesperProcessor::changeProgramName (int, const juce::String&) {}

bool VesperProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void VesperProcessor::loadFactoryProgram (int index)
{
    const auto& programs = getFactoryPrograms();

    if (static_cast<size_t> (index) >= programs.size())
        return;

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());

    for (const auto& setting : programs[static_cast<size_t> (index)].values)
        if (auto* parameter = parameters.getParameter (setting.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VesperProcessor();
}
