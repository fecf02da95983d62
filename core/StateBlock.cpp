#include "core/SafeXml.h"
#include "core/VesperProcessor.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <optional>
#include <sstream>
#include <string_view>

namespace
{
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };

/** The number in the text when it is a decimal number that a double holds finitely, the way
    a saved state writes it. "nan", "inf", "abc" and an overflowing "1e999" are not. */
std::optional<double> readFiniteDecimal (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();

    if (trimmed.empty())
        return {};

    std::istringstream stream (trimmed);
    stream.imbue (std::locale::classic());

    double number = 0.0;
    stream >> number;

    if (stream.fail() || stream.peek() != std::char_traits<char>::eof() || ! std::isfinite (number))
        return {};

    return number;
}

bool isParameterId (const juce::String& id)
{
    for (const auto& info : parameterTable())
        if (id == info.id)
            return true;

    return false;
}

/** The parameter tree takes the last of an element's repeated attributes; only that one is
    kept, so that the checks below judge what the parameters will receive. */
void keepLastOfRepeatedAttributes (juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
    {
        for (const auto* name : { &idAttribute, &valueAttribute })
        {
            int occurrences = 0;
            for (int i = 0; i < child->getNumAttributes(); ++i)
                if (child->getAttributeName (i) == name->toString())
                    ++occurrences;

            for (; occurrences > 1; --occurrences)
                child->removeAttribute (*name);
        }
    }
}

/** A "value" that is not a finite number would put a non-finite value into a parameter;
    such a child is treated as one without a value, so its parameter takes the default.
    A parameter's finite value is written back in plain form: JUCE's own number reader
    overflows on extreme texts such as a long run of exponent digits. */
void checkValues (juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
    {
        if (! child->hasAttribute (valueAttribute.toString()))
            continue;

        if (const auto number = readFiniteDecimal (child->getStringAttribute (valueAttribute)))
        {
            if (isParameterId (child->getStringAttribute (idAttribute)))
                child->setAttribute (valueAttribute, *number);
        }
        else
        {
            child->removeAttribute (valueAttribute);
        }
    }
}

/** A saved state holds one tag per parameter and a few more. */
constexpr size_t maxStateTags = 1024;

/** The XML text of a block as getXmlFromBinary reads it: after the 8-byte header, up to the
    length field, the end of the data or the first zero byte. Empty when there is no text. */
std::string_view stateBlockText (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;

    if (sizeInBytes <= headerBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    const std::string_view text (bytes + headerBytes, (size_t) juce::jmin (length, sizeInBytes - headerBytes));
    return text.substr (0, text.find ('\0'));
}

bool hasChildFor (const juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildIterator())
        if (child->getStringAttribute (idAttribute) == id)
            return true;

    return false;
}

/** The tree passes a restored value to its parameter only when the plain value changed, so a
    switch that a host left between its steps (0.67, which is on) would go on reporting 0.67
    after a state that holds it on. Each parameter is set to exactly what the state gave it. */
void reportTheRestoredValues (juce::AudioProcessorValueTreeState& tree)
{
    for (const auto& info : parameterTable())
    {
        auto* parameter = tree.getParameter (info.id);
        const auto restored = parameter->convertTo0to1 (tree.getRawParameterValue (info.id)->load());
        const auto reported = parameter->getValue();

        if (reported < restored || reported > restored)
            parameter->setValueNotifyingHost (restored);
    }
}
} // namespace

/** A parameter that the block does not mention keeps its current value. The parameter tree would
    give it a fresh child without a value (and so its default), so the child is added here first,
    carrying the value the parameter holds now. */
void VesperProcessor::keepUnlistedParameters (juce::XmlElement& root)
{
    for (const auto& info : parameterTable())
    {
        if (hasChildFor (root, info.id))
            continue;

        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute (idAttribute, info.id);
        child->setAttribute (valueAttribute, parameters.getRawParameterValue (info.id)->load());
    }
}

void VesperProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> VesperProcessor::readStateBlock (const void* data, int sizeInBytes)
{
    if (! SafeXml::isSafeToRead (stateBlockText (data, sizeInBytes), maxStateTags))
        return {};

    return getXmlFromBinary (data, sizeInBytes);
}

void VesperProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateBlock (data, sizeInBytes);

    if (xml == nullptr)
        return;

    keepLastOfRepeatedAttributes (*xml);
    checkValues (*xml);
    keepUnlistedParameters (*xml);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    reportTheRestoredValues (parameters);
}
