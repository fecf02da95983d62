#pragma once

#include <juce_graphics/juce_graphics.h>

/** True for a PNG stream whose chunks are all present, in order and unbroken (every checksum
    right). decodePng checks this first, so that a damaged picture never decodes in part and
    libpng need not compute the checksums again. */
bool isIntactPng (const juce::uint8* data, size_t size);

/** Decodes an intact PNG stream to the very pixels the framework's PNG reader gives (RGB for an
    opaque picture, premultiplied ARGB for one with alpha or a transparent colour), but straight
    into the image's own memory: the framework's reader inflates into a four-byte buffer and then
    copies it over pixel by pixel. A null image for anything that is not an intact PNG. Safe off
    the message thread: the result is a software image. */
juce::Image decodePng (const void* data, size_t size);
