#include "core/VesperProcessor.h"

namespace
{
    constexpr double tailSeconds = 12.0;
    const char* const pluginName = "Vesper";

    std::atomic<float>* fetchRawValue (juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        auto* value = tree.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    }
} // namespace

VesperProcessor::RawValues::RawValues (juce::AudioProcessorValueTreeState& tree)
    : wall (fetchRawValue (tree, "wall")),
      tone (fetchRawValue (tree, "tone")),
      mix (fetchRawValue (tree, "mix")),
      satDrive (fetchRawValue (tree, "satDrive")),
      bite (fetchRawValue (tree, "bite")),
      fuzzFilter (fetchRawValue (tree, "fuzzFilter")),
      fuzzVol (fetchRawValue (tree, "fuzzVol")),
      ampBass (fetchRawValue (tree, "ampBass")),
      ampTreble (fetchRawValue (tree, "ampTreble")),
      fuzzOn (fetchRawValue (tree, "fuzzOn")),
      glide (fetchRawValue (tree, "glide")),
      shimmer (fetchRawValue (tree, "shimmer")),
      duck (fetchRawValue (tree, "duck")),
      trem (fetchRawValue (tree, "trem")),
      freeze (fetchRawValue (tree, "freeze")),
      swell (fetchRawValue (tree, "swell")),
      ampOn (fetchRawValue (tree, "ampOn")),
      glideOn (fetchRawValue (tree, "glideOn")),
      smearOn (fetchRawValue (tree, "smearOn")),
      delayOn (fetchRawValue (tree, "delayOn")),
      reverbOn (fetchRawValue (tree, "reverbOn")),
      shimmerOn (fetchRawValue (tree, "shimmerOn")),
      tremOn (fetchRawValue (tree, "tremOn")),
      dlySync (fetchRawValue (tree, "dlySync")),
      chDepth (fetchRawValue (tree, "chDepth")),
      chRate (fetchRawValue (tree, "chRate")),
      dlyTime (fetchRawValue (tree, "dlyTime")),
      dlyFb (fetchRawValue (tree, "dlyFb")),
      dlyMix (fetchRawValue (tree, "dlyMix")),
      revSize (fetchRawValue (tree, "revSize")),
      revDecay (fetchRawValue (tree, "revDecay")),
      revMix (fetchRawValue (tree, "revMix")),
      preDly (fetchRawValue (tree, "preDly")),
      tilt (fetchRawValue (tree, "tilt")),
      outTrim (fetchRawValue (tree, "outTrim")),
      gateThresh (fetchRawValue (tree, "gateThresh")),
      subLevel (fetchRawValue (tree, "subLevel")),
      subTone (fetchRawValue (tree, "subTone")),
      swellTime (fetchRawValue (tree, "swellTime")),
      tapeWow (fetchRawValue (tree, "tapeWow")),
      tapeFlut (fetchRawValue (tree, "tapeFlut")),
      width (fetchRawValue (tree, "width")),
      gateOn (fetchRawValue (tree, "gateOn")),
      subOn (fetchRawValue (tree, "subOn")),
      tapeOn (fetchRawValue (tree, "tapeOn"))
{
}

VesperProcessor::VesperProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      raw (parameters)
{
}

VesperProcessor::~VesperProcessor() = default;

const juce::String VesperProcessor::getName() const { return pluginName; }

void VesperProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate);
}

void VesperProcessor::releaseResources() {}

void VesperProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double VesperProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool VesperProcessor::acceptsMidi() const { return false; }
bool VesperProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VesperProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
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
