#pragma once

#include <cstddef>
#include <string_view>

/** The check that outside text passes before JUCE's XML reader sees it. The reader recurses once
    per level of nesting, so a hostile text nested thousands deep overflows the stack; it loops
    forever on a processing instruction that text follows inside an element; and it steps over a
    broken UTF-8 sequence by the length its lead byte claims, reading past the end of the text. */
namespace SafeXml
{
/** Whether the text is strictly valid UTF-8 with at most maxTags tags (which bounds the nesting,
    whatever the markup says) and no processing instruction after the first element starts. */
bool isSafeToRead (std::string_view text, size_t maxTags);
} // namespace SafeXml
