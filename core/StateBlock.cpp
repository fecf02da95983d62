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

    /** A saved state holds one tag per parameter and a few more. JUCE's XML reader and the value
        tree recurse once per level of nesting, and a hostile block nested thousands deep would
        overflow the stack; bounding the tags bounds the nesting, whatever the markup says. */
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

    /** Whether JUCE's XML reader can read the markup safely: few enough tags, and no processing
        instruction after the first element starts, since the reader loops forever on one that
        text follows inside an element. Only the declaration before the element is written. */
    bool isStateMarkupSafeToRead (std::string_view text)
    {
        if ((size_t) std::count (text.begin(), text.end(), '<') > maxStateTags)
            return false;

        for (auto tag = text.find ('<'); tag != std::string_view::npos; tag = text.find ('<', tag + 1))
            if (tag + 1 < text.size() && text[tag + 1] != '?' && text[tag + 1] != '!')
                return text.find ("<?", tag) == std::string_view::npos;

        return true;
    }

    /** JUCE's XML reader steps over a broken UTF-8 sequence by the length its lead byte claims,
        and so reads past the end of the text; such text is refused before it gets there, as text
        that does not parse. So is markup the reader cannot read safely. */
    bool isStateTextSafeToRead (std::string_view text)
    {
        return juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size())
            && isStateMarkupSafeToRead (text);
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

std::unique_ptr<juce::XmlElement> VesperProcessor::readStateBlock (const void* data, int sizeInBytes)
{
    if (! isStateTextSafeToRead (stateBlockText (data, sizeInBytes)))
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
}
