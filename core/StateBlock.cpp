#include "core/VesperProcessor.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };

    /** True when the text is a decimal number that a double holds finitely, the way a
        saved state writes it. "nan", "inf", "abc" and an overflowing "1e999" are not. */
    bool isFiniteDecimal (const juce::String& text)
    {
        const auto trimmed = text.trim().toStdString();

        if (trimmed.empty())
            return false;

        std::istringstream stream (trimmed);
        stream.imbue (std::locale::classic());

        double number = 0.0;
        stream >> number;

        return ! stream.fail() && stream.peek() == std::char_traits<char>::eof() && std::isfinite (number);
    }

    /** A "value" that is not a finite number would put a non-finite value into a parameter;
        such a child is treated as one without a value, so its parameter takes the default. */
    void dropNonFiniteValues (juce::XmlElement& root)
    {
        for (auto* child : root.getChildIterator())
            if (child->hasAttribute (valueAttribute.toString())
                && ! isFiniteDecimal (child->getStringAttribute (valueAttribute)))
                child->removeAttribute (valueAttribute);
    }

    bool hasChildFor (const juce::XmlElement& root, const juce::String& id)
    {
        for (auto* child : root.getChildIterator())
            if (child->getStringAttribute (idAttribute) == id)
                return true;

        return false;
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

void VesperProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    dropNonFiniteValues (*xml);
    keepUnlistedParameters (*xml);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
