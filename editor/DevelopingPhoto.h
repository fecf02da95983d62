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

    EditorImages* images;
    const std::atomic<float>& toneValue;
    const std::atomic<float>& wallValue;

    juce::Image developed;
    float lastTone = -1.0f;
    float lastWall = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevelopingPhoto)
};

/** The darkroom's colour grade, in place on an ARGB image: tone (0 to 1) raises contrast and
    warms; wall (0 to 1) pulls every colour towards its luma and fades towards old paper. The
    result is opaque. */
void gradePhoto (juce::Image& argbImage, float tone, float wall);

/** The photo scaled to at most width x height, graded and, above a wall of 0.03, softened. */
juce::Image developPhoto (const juce::Image& photo, int width, int height, float tone, float wall);
