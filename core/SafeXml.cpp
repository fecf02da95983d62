#include "core/SafeXml.h"

#include <algorithm>
#include <cstdint>

namespace SafeXml
{
namespace
{
/** The range the second byte of a sequence must fall in: narrower than the plain continuation
    range after the lead bytes whose sequences could otherwise be overlong, a surrogate or past
    U+10FFFF. */
struct ByteRange
{
    uint8_t low = 0x80, high = 0xbf;
};

ByteRange secondByteRangeAfter (uint8_t lead)
{
    switch (lead)
    {
        case 0xe0: return { 0xa0, 0xbf };
        case 0xed: return { 0x80, 0x9f };
        case 0xf0: return { 0x90, 0xbf };
        case 0xf4: return { 0x80, 0x8f };
        default: return {};
    }
}

/** How many bytes follow this lead byte, or -1 when it cannot start a sequence. */
int continuationBytesAfter (uint8_t lead)
{
    if (lead < 0x80)
        return 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        return 1;
    if (lead >= 0xe0 && lead <= 0xef)
        return 2;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 3;
    return -1;
}

/** Strict UTF-8 as RFC 3629 defines it, checked here rather than by JUCE, whose own check
    accepts lead bytes followed by bytes that are not continuations in some versions; its string
    stepping then skips over the end of the text. */
bool isStrictUtf8 (std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text.data());
    const auto size = text.size();

    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        const auto following = continuationBytesAfter (lead);

        if (following < 0 || size - i - 1 < (size_t) following)
            return false;

        for (int k = 1; k <= following; ++k)
        {
            const auto byte = bytes[i + (size_t) k];
            const auto range = k == 1 ? secondByteRangeAfter (lead) : ByteRange {};
            if (byte < range.low || byte > range.high)
                return false;
        }

        i += (size_t) following + 1;
    }

    return true;
}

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
    return isStrictUtf8 (text)
           && (size_t) std::count (text.begin(), text.end(), '<') <= maxTags
           && hasNoInstructionInsideElements (text);
}
} // namespace SafeXml
