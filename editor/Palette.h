#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's fixed colours. */
namespace Palette
{
inline const juce::Colour paper { 0xfff4ecdb };
inline const juce::Colour ink { 0xff2b2620 };
inline const juce::Colour inkMuted { 0xff6f6656 };
inline const juce::Colour accent { 0xffb5462f };
} // namespace Palette
