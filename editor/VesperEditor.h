#pragma once

#include "core/Parameters.h"
#include "editor/DevelopingPhoto.h"
#include "editor/EditorImages.h"
#include "editor/TopTextLAF.h"
#include "editor/TorvikKnobLAF.h"
#include "presets/PresetBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

class VesperProcessor;

/** One knob of a GUTS row: the parameter it turns and its caption. */
struct KnobDefinition
{
    const char* parameterId;
    const char* caption;
};

/** One stage of the signal chain as the GUTS card shows it. */
struct StageDefinition
{
    const char* name;
    std::optional<const char*> onParameterId; // the stage's on switch, if it has one
    std::vector<KnobDefinition> knobs;
};

/** The GUTS card's rows, top to bottom, from the parameter table; built once per process. */
const std::vector<StageDefinition>& stageTable();

/** The plug-in window. The front card shows the developing photo, the two macros, the mix and the
    preset bar on a dark card; the GUTS card lays out every stage's switch and knobs on paper.
    Every control is bound to its parameter through the processor's parameter tree, and carries
    that parameter's id as its component id. */
class VesperEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    explicit VesperEditor (VesperProcessor&);
    ~VesperEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows the front card (true) or the GUTS card (false); the size changes with the card. */
    void showFront (bool front);

    /** Pushes the colours of the current theme amount into the header buttons and the preset bar. */
    void applyTheme();

    /** One 60 Hz step of the theme easing. */
    void timerCallback() override;

    bool isShowingFront() const noexcept { return showingFront; }

    /** How far the dark front theme is faded in, 0 to 1; it eases after a change of card. */
    float getFrontAmount() const noexcept { return frontAmount; }

    static constexpr int cardWidth = 400;
    static constexpr int frontCardHeight = 560;
    static constexpr int gutsCardHeight = 766;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    struct StageRow
    {
        juce::String name;
        juce::TextButton onButton;
        std::unique_ptr<ButtonAttachment> onAttachment; // empty when the stage has no switch
        int firstKnob = 0;
        int knobCount = 0;

        bool hasSwitch() const noexcept { return onAttachment != nullptr; }
    };

    struct StageKnob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<SliderAttachment> attachment;
    };

    void setUpMacroKnob (juce::Slider&, const char* parameterId, juce::Colour thumb);
    void setUpStageKnob (juce::Slider&, const char* parameterId);
    void addStageRow (const StageDefinition&);
    void layOutFront();
    void layOutGuts();
    void paintFront (juce::Graphics&);
    void paintGuts (juce::Graphics&);
    void paintPaper (juce::Graphics&);

    VesperProcessor& vesperProcessor;
    EditorImages images;
    juce::Image paperForScreen; // the GUTS card's paper made for a scale above 1
    TorvikKnobLAF knobLAF;
    TopTextLAF topTextLAF;
    DevelopingPhoto photoCard;
    juce::Slider toneKnob, wallKnob;
    std::unique_ptr<SliderAttachment> toneAttachment, wallAttachment;
    juce::Slider mixSlider;
    std::unique_ptr<SliderAttachment> mixAttachment;
    juce::TextButton gutsButton { "GUTS" }, frontButton { "FRONT" }, freezeButton { editorCaption ("freeze") };
    std::unique_ptr<ButtonAttachment> freezeAttachment;
    std::unique_ptr<PresetBar> presetBar;
    std::vector<std::unique_ptr<StageKnob>> knobs;
    std::vector<std::unique_ptr<StageRow>> stages;
    bool showingFront = true;
    float frontAmount = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VesperEditor)
};
