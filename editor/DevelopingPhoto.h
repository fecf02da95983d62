#pragma once

#include "editor/EditorImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VesperProcessor;

/** The front card's photograph, developed as in a darkroom by the two macros: `tone` warms it and
    raises its contrast, `wall` fades, drains and softens it; both raise the film grain. The costly
    development is cached and redone only when a macro has moved by more than 2 %. */
class DevelopingPhoto : public juce::Component,
                        public juce::Timer
{
public:
    DevelopingPhoto (VesperProcessor&, EditorImages*);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The 14 Hz poll of the macros. */
    void timerCallback() override;

    /** Rebuilds the developed copy of the photo for the current size and macros. */
    void develop();

    const juce::Image& getDevelopedImage() const noexcept { return developed; }
    float getLastTone() const noexcept { return lastTone; }
    float getLastWall() const noexcept { return lastWall; }

private:
    float currentTone() const noexcept;
    float currentWall() const noexcept;

    /** The grain tile with a pixel for each of the screen's: the editor's own tile at a scale of
        1 or less, one made for the scale above it. */
    const juce::Image& grainTileFor (float scale);

    EditorImages* images;
    const std::atomic<float>& toneValue;
    const std::atomic<float>& wallValue;

    juce::Image scaledPhoto; // the photo scaled for the current size, before grading
    juce::Image scaledFrom;  // the photo that scaledPhoto was made from
    juce::Image developed;
    juce::Image scaledGrain; // the grain tile made for a scale above 1
    float lastTone = -1.0f;
    float lastWall = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevelopingPhoto)
};

/** The darkroom's colour grade of an ARGB image into another of its size (or into itself): tone
    (0 to 1) raises contrast and warms; wall (0 to 1) pulls every colour towards its luma and fades
    towards old paper. The result is opaque. */
void gradePhoto (const juce::Image& argbSource, juce::Image& argbDestination, float tone, float wall);

/** The photo scaled to at most width x height, as a new ARGB image: the first step of developing. */
juce::Image scalePhoto (const juce::Image& photo, int width, int height);

/** A scaled photo graded and, above a wall of 0.03, softened, as a new image. */
juce::Image developScaledPhoto (const juce::Image& scaled, float tone, float wall);

/** The photo scaled to at most width x height, graded and, above a wall of 0.03, softened. */
juce::Image developPhoto (const juce::Image& photo, int width, int height, float tone, float wall);
