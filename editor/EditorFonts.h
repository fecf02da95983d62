#pragma once

#include <juce_graphics/juce_graphics.h>

/** The family every editor text asks for. Where it is not installed (most Linux systems, many
    Windows ones) the platform's default sans-serif face stands in: JUCE 7 on Linux would otherwise
    give an empty face that loses the weight and the metrics. */
inline const juce::String& captionFontFamily()
{
    static const juce::String family = [] {
        const juce::String wanted ("Helvetica Neue");
        return juce::Font::findAllTypefaceNames().contains (wanted) ? wanted
                                                                    : juce::Font::getDefaultSansSerifFontName();
    }();
    return family;
}

/** The editor's one font: the caption family at the given height, bold or plain. */
inline juce::Font captionFont (float height, bool bold)
{
    const auto style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (captionFontFamily(), height, style));
#else
    return juce::Font (captionFontFamily(), height, style);
#endif
}
