#pragma once

#include <juce_graphics/juce_graphics.h>

/** The pictures one editor draws: decoded afresh for every editor, shared by pointer with its
    looks-and-feel and photo card. */
struct EditorImages
{
    juce::Image paperImage; // the GUTS card's background
    juce::Image photo;      // the photograph the photo card develops
    juce::Image grain;      // a 256 x 256 film-grain tile
    juce::Image knob;       // a knob picture; null selects the drawn knob
};

/** Finds a compiled-in resource by name: the data, or null with size 0 when there is none. */
using ResourceLookup = const char* (*) (const char* resourceName, int& dataSizeInBytes);

/** Fills the set from the compiled-in resources; a missing or undecodable picture is replaced by
    its generated stand-in, and a missing knob picture leaves the drawn knob. */
EditorImages loadEditorImages();
EditorImages loadEditorImages (ResourceLookup lookup);

/** The film grain: opaque grey noise of size x size pixels, the same on every run. The editor's
    tile is 256 pixels wide; on a screen of more pixels per point a tile of as many more pixels
    covers the same area. */
juce::Image makeGrainTile (int size = 256);

/** The paper image as fillDestination draws it over width x height pixels, for a screen where
    that is more pixels than the paper gives: its broad shading is enlarged, while its grain
    stays at one pixel of the paper per pixel of the screen. */
juce::Image makePaperForScreen (const juce::Image& paper, int width, int height);

/** A generated paper texture of the real paper's size, 880 x 1240. */
juce::Image makePaperFallback();

/** A generated evening scene, 760 x 560. */
juce::Image makePhotoFallback();

/** Scatters `count` small dots of `colour` over `area`, each at a random alpha up to `maxAlpha`. */
void drawSpeckles (juce::Graphics& g, juce::Rectangle<float> area, int count,
                   juce::Colour colour, float maxAlpha, juce::int64 seed);
