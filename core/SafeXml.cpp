#include "core/SafeXml.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace SafeXml
{
namespace
{
/** Only a declaration or another instruction before the first element is read safely. */
bool hasNoInstructionInsideElements (std::string_view text)
{
    for (auto tag = text.find ('<'); tag != std::string_view::npos; tag = text.find ('<', tag + 1))
        if (tag + 1 < text.size() && text[tag + 1] != '?' && text[tag + 1] != '!')
            return text.find ("<?", tag) == std::string_view::npos;

    return true;
}
} // namespace

bool isSafeToRead (std::string_view text, size_t maxTags)
{
    return juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size())
           && (size_t) std::count (text.begin(), text.end(), '<') <= maxTags
           && hasNoInstructionInsideElements (text);
}
} // namespace SafeXml
