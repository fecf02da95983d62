#include "core/VesperProcessor.h"
#include "core/io/XmlReader.h"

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

/** A saved state is a root with one element per parameter, a few kilobytes of text. The bounds
    leave room for elements and attributes kept from elsewhere, far beyond anything a state holds. */
constexpr XmlReader::Limits stateLimits { /* depth */ 32, /* elements */ 1024, /* attributes */ 64, /* text bytes */ 1 << 20 };

/** The XML text of a block as copyXmlToBinary writes it: after the magic and the length field, up
    to that length, the end of the data or the first zero byte. Empty when there is no text. */
std::string_view stateBlockText (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;
    constexpr juce::uint32 magic = 0x21324356;

    if (sizeInBytes <= headerBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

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

/** A child of the state's root holding the value the parameter has now. */
void VesperProcessor::addCurrentValue (juce::XmlElement& root, const ParameterInfo& info) const
{
    auto* child = root.createNewChildElement ("PARAM");
    child->setAttribute (idAttribute, info.id);
    child->setAttribute (valueAttribute, parameters.getRawParameterValue (info.id)->load());
}

/** A parameter that the block does not mention keeps its current value. The parameter tree would
    give it a fresh child without a value (and so its default), so the child is added here first,
    carrying the value the parameter holds now. */
void VesperProcessor::keepUnlistedParameters (juce::XmlElement& root)
{
    for (const auto& info : parameterTable())
    {
        if (hasChildFor (root, info.id))
            continue;

        addCurrentValue (root, info);
    }
}

void VesperProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();

    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);

    // What was read within the bounds can pass them once written back: JUCE's writer spells a
    // character outside ASCII, or a quote, as a reference several bytes long, and the parameters
    // a block did not name are added. The parameters alone always fit.
    if (destData.getSize() <= maxStateFileBytes && readStateBlock (destData.getData(), (int) destData.getSize()) != nullptr)
        return;

    juce::XmlElement parametersOnly ("PARAMS");

    for (const auto& info : parameterTable())
        addCurrentValue (parametersOnly, info);

    destData.reset();
    copyXmlToBinary (parametersOnly, destData);
}

std::unique_ptr<juce::XmlElement> VesperProcessor::readStateBlock (const void* data, int sizeInBytes)
{
    return XmlReader::parse (stateBlockText (data, sizeInBytes), stateLimits);
}

void VesperProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool VesperProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto xml = readStateBlock (data, sizeInBytes);

    if (xml == nullptr)
        return false;

    checkValues (*xml);
    keepUnlistedParameters (*xml);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    reportTheRestoredValues (parameters);
    return true;
}
