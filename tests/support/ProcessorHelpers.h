#pragma once

#include "core/VesperProcessor.h"

#include <map>
#include <string>
#include <string_view>

/** What tests do to a processor's parameters and state, written once. */
namespace testsupport
{
/** Sets a parameter to a plain value in its own units, as the editor or a host would. */
inline void setPlain (VesperProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** The plain value of one parameter. */
inline float plainValue (VesperProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** Every parameter's plain value, keyed by its identifier so that a failed comparison names it. */
inline std::map<juce::String, float> plainValues (VesperProcessor& processor)
{
    std::map<juce::String, float> values;

    for (const auto& info : parameterTable())
        values[info.id] = plainValue (processor, info.id);

    return values;
}

/** The state block the processor writes now. */
inline juce::MemoryBlock saveState (VesperProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restoreState (VesperProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}
/** A state block around any text, framed as the processor frames its own: the magic, the length field
    (the text's length unless one is given), the text and a zero byte. */
inline juce::MemoryBlock stateBlockAround (std::string_view text, uint32_t lengthField)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) lengthField);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock stateBlockAround (std::string_view text)
{
    return stateBlockAround (text, (uint32_t) text.size());
}

/** A valid state block of exactly that many bytes, wall at 80, padded with a long attribute the
    processor keeps (and writes back) though it names no parameter. */
inline juce::MemoryBlock stateBlockOfSize (size_t size)
{
    const auto text = [] (size_t noteLength) {
        return "<PARAMS note=\"" + std::string (noteLength, 'x') + "\"><PARAM id=\"wall\" value=\"80\"/></PARAMS>";
    };
    const auto overhead = stateBlockAround (text (0)).getSize();
    return stateBlockAround (text (size - overhead));
}
} // namespace testsupport
