/*
 * Runs a plugin editor with two faces in one window: a front card with a photo, macro knobs and a
 * mix slider, and a GUTS card with one row of knobs per stage. The constructor creates the
 * controls for both cards, building the rows from stageTable(), and binds them to the processor's
 * parameters; showFront then only changes the window's height and which parts are visible. Layout
 * and painting both branch on showingFront. The front's dark theme follows separately: a timer
 * eases frontAmount towards the shown card, and applyTheme and paintFront derive their colours
 * from it.
 */
#include "editor/VesperEditor.h"

#include "core/VesperProcessor.h"
#include "editor/EditorFonts.h"
#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour frontTextTarget { 0xffece7db };
const juce::Colour frontBackgroundTop { 0xff1b1d28 };
const juce::Colour frontBackgroundBottom { 0xff101118 };
const juce::Colour lightThemeText { 0xffe9e3d6 };
const juce::Colour wallBlueGrey { 0xff6a86a0 };
const juce::Colour faintShadow { 0x33000000 };

// How long the value bubble stays up when a knob is hovered.
constexpr int valueBubbleTimeoutMs = 2000;
constexpr int themeTicksPerSecond = 60;
// Each tick covers 1.5 percent of the remaining distance, so a change starts fast and slows down;
// after 60 ticks about 40 percent is left.
constexpr float themeEasePerTick = 0.015f;
// Easing stops once a step is this small, which is when 0.0004 / 0.015, or about 0.027, is left. A
// full change takes about 240 ticks, some four seconds, and comes to rest that close to its
// target, not on it.
constexpr float themeSmallestStep = 0.0004f;

// The GUTS card: the rows share this height, starting below the caption.
constexpr int gutsRowsHeight = 702;
constexpr int gutsRowsTop = 50;

// Rises with the amount and is capped at 0.7, which it reaches at an amount of about 0.78.
float frontHaloAlpha (float amount) { return juce::jlimit (0.0f, 0.7f, 0.9f * amount); }
} // namespace

/** The rows in the card's order, each with its switch and its knobs column by column, as the parameter table
    places them. */
const std::vector<StageDefinition>& stageTable()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the reference.
    static const auto table = [] {
        std::vector<StageDefinition> rows (std::size (gutsRowNames));

        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].name = gutsRowNames[i].name;

        for (const auto& info : parameterTable())
        {
            if (! info.place.isOnGuts())
                continue;

            // The row number indexes gutsRowNames, so a parameter placed on the GUTS card must
            // name a row below that array's size.
            auto& row = rows[(size_t) info.place.row];

            if (info.isSwitch())
            {
                // A switch belongs to the row as a whole and takes no column. If a row had two,
                // the later one in the parameter table would win.
                row.onParameterId = info.id;
                continue;
            }

            const auto column = (size_t) info.place.column;
            // The parameters of a row may come in any order: column 2 first makes room for three,
            // and column 0 later leaves that size alone. Columns must have no gaps, because a
            // skipped one would stay a blank definition that addStageRow still turns into a knob.
            row.knobs.resize (std::max (row.knobs.size(), column + 1));
            row.knobs[column] = { info.id, info.place.caption };
        }

        return rows;
    }();

    return table;
}

VesperEditor::VesperEditor (VesperProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      vesperProcessor (processorToEdit),
      images (loadEditorImages()),
      photoCard (processorToEdit, &images)
{
    auto& tree = vesperProcessor.parameters;

    // The look only borrows the pictures. It is set on the editor, so children without a look of
    // their own inherit it.
    knobLAF.images = &images;
    setLookAndFeel (&knobLAF);
    addAndMakeVisible (photoCard);

    setUpMacroKnob (toneKnob, "tone", Palette::accent);
    setUpMacroKnob (wallKnob, "wall", wallBlueGrey);
    toneAttachment = std::make_unique<SliderAttachment> (tree, "tone", toneKnob);
    wallAttachment = std::make_unique<SliderAttachment> (tree, "wall", wallKnob);

    mixSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    mixSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    mixSlider.setColour (juce::Slider::trackColourId, wallBlueGrey);
    mixSlider.setColour (juce::Slider::thumbColourId, Palette::accent);
    mixSlider.setColour (juce::Slider::backgroundColourId, faintShadow);
    mixSlider.setComponentID ("mix");
    addAndMakeVisible (mixSlider);
    mixAttachment = std::make_unique<SliderAttachment> (tree, "mix", mixSlider);

    gutsButton.onClick = [this] { showFront (false); };
    frontButton.onClick = [this] { showFront (true); };
    gutsButton.setLookAndFeel (&topTextLAF);
    frontButton.setLookAndFeel (&topTextLAF);
    addAndMakeVisible (gutsButton);
    // Added hidden; showFront (false) reveals it.
    addChildComponent (frontButton);

    freezeButton.setClickingTogglesState (true);
    freezeButton.setLookAndFeel (&topTextLAF);
    freezeButton.setComponentID ("freeze");
    freezeAttachment = std::make_unique<ButtonAttachment> (tree, "freeze", freezeButton);
    addAndMakeVisible (freezeButton);

    presetBar = std::make_unique<PresetBar> (vesperProcessor);
    addAndMakeVisible (*presetBar);

    for (const auto& stage : stageTable())
        addStageRow (stage);

    topTextLAF.textColour = Palette::inkMuted;
    topTextLAF.hoverColour = Palette::ink;
    presetBar->textColour = Palette::inkMuted;
    presetBar->repaint();

    // Must come after presetBar and the rows exist: setSize can run resized(), which uses
    // presetBar for the front card and stages and knobs for the GUTS card.
    setSize (cardWidth, frontCardHeight);
    showFront (true);
    // Starts at the target, so the editor opens in the full front theme instead of fading into it.
    // applyTheme replaces the starting colours set above.
    frontAmount = 1.0f;
    applyTheme();
    startTimerHz (themeTicksPerSecond);
}

VesperEditor::~VesperEditor()
{
    // The looks are members of the editor, so the components must let go of them before they are
    // destroyed.
    gutsButton.setLookAndFeel (nullptr);
    frontButton.setLookAndFeel (nullptr);
    freezeButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void VesperEditor::setUpMacroKnob (juce::Slider& knob, const char* parameterId, juce::Colour thumb)
{
    // Comes first because it sets the accent as the thumb colour, which the next line replaces.
    setUpStageKnob (knob, parameterId);
    knob.setColour (juce::Slider::thumbColourId, thumb);
    addAndMakeVisible (knob);
}

void VesperEditor::setUpStageKnob (juce::Slider& knob, const char* parameterId)
{
    knob.setComponentID (parameterId);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setColour (juce::Slider::thumbColourId, Palette::accent);
    // Shows the value both while dragging and on hover, with the editor as the bubble's parent.
    knob.setPopupDisplayEnabled (true, true, this, valueBubbleTimeoutMs);
}

void VesperEditor::addStageRow (const StageDefinition& stage)
{
    auto& tree = vesperProcessor.parameters;
    auto row = std::make_unique<StageRow>();
    row->name = stage.name;
    // All rows share one flat list of knobs, and each row remembers its slice. This must be read
    // before the loop below adds any: if the first row has three knobs, the second starts at index
    // 3.
    row->firstKnob = static_cast<int> (knobs.size());
    row->knobCount = static_cast<int> (stage.knobs.size());

    if (stage.onParameterId.has_value())
    {
        row->onButton.setClickingTogglesState (true);
        // The editor itself paints the row's dot, lines and name in their on or off shades, so a
        // click has to repaint it and not just the button.
        row->onButton.onClick = [this] { repaint(); };
        row->onButton.setComponentID (*stage.onParameterId);
        row->onAttachment = std::make_unique<ButtonAttachment> (tree, *stage.onParameterId, row->onButton);
        addChildComponent (row->onButton);
    }

    for (const auto& definition : stage.knobs)
    {
        // Held by pointer so that the slider keeps its address when the list grows; its attachment
        // refers to it.
        auto knob = std::make_unique<StageKnob>();
        setUpStageKnob (knob->slider, definition.parameterId);
        knob->attachment = std::make_unique<SliderAttachment> (tree, definition.parameterId, knob->slider);

        knob->label.setText (definition.caption, juce::dontSendNotification);
        knob->label.setFont (captionFont (8.5f, true));
        knob->label.setColour (juce::Label::textColourId, Palette::inkMuted);
        knob->label.setJustificationType (juce::Justification::centred);

        addChildComponent (knob->slider);
        addChildComponent (knob->label);
        knobs.push_back (std::move (knob));
    }

    stages.push_back (std::move (row));
}

void VesperEditor::showFront (bool front)
{
    // Set before setSize, because resized() reads it to choose the layout.
    showingFront = front;
    setSize (cardWidth, front ? frontCardHeight : gutsCardHeight);

    for (auto* frontPart : std::initializer_list<juce::Component*> { &photoCard, &toneKnob, &wallKnob, &mixSlider, presetBar.get() })
        frontPart->setVisible (front);

    frontButton.setVisible (! front);

    for (auto& knob : knobs)
    {
        knob->slider.setVisible (! front);
        knob->label.setVisible (! front);
    }

    // A row without a switch still has a button object, which stays hidden on both cards.
    for (auto& row : stages)
        row->onButton.setVisible (! front && row->hasSwitch());

    // The header's space holds the painted caption instead: these two stay bound but unseen.
    gutsButton.setVisible (false);
    freezeButton.setVisible (false);

    // setSize does not call resized() when the size stays the same, as in the constructor, so the
    // layout is run explicitly.
    resized();
    repaint();
}

void VesperEditor::resized()
{
    if (showingFront)
        layOutFront();
    else
        layOutGuts();
}

// Fixed coordinates that line up with one another: the preset bar and the photo both end at x =
// 384, and the mix slider runs from the left edge of one knob, 74, to the right edge of the other,
// 326.
void VesperEditor::layOutFront()
{
    gutsButton.setBounds (16, 14, 80, 20);
    freezeButton.setBounds (160, 14, 80, 20);
    presetBar->alignRight = true;
    presetBar->repaint();
    presetBar->setBounds (244, 14, 140, 20);
    photoCard.setBounds (16, 46, 368, 368);
    toneKnob.setBounds (74, 428, 72, 72);
    wallKnob.setBounds (254, 428, 72, 72);
    mixSlider.setBounds (74, 522, 252, 16);
}

void VesperEditor::layOutGuts()
{
    frontButton.setBounds (316, 22, 58, 22);

    const auto rowCount = static_cast<int> (stages.size());
    // Whole pixels, so a remainder stays empty below the last row; thirteen rows would get 54
    // each. jmax avoids a division by zero when there are no rows. paintGuts repeats this sum, and
    // the two must agree or the controls drift off their painted rows.
    const auto rowHeight = gutsRowsHeight / juce::jmax (rowCount, 1);

    for (int i = 0; i < rowCount; ++i)
    {
        auto& row = *stages[static_cast<size_t> (i)];
        const auto top = rowHeight * i;

        // 40 plus half the height of 20 puts the switch's middle at the row's centre line, over
        // the dot that paintGuts draws there.
        if (row.hasSwitch())
            row.onButton.setBounds (20, 40 + top + rowHeight / 2, 26, 20);

        for (int j = 0; j < row.knobCount; ++j)
        {
            const auto knobIndex = row.firstKnob + j;
            auto& knob = *knobs[static_cast<size_t> (knobIndex)];
            const auto centreX = 189 + 55 * j;
            // For a row height of 54, 48 pixels are available: 11 go to the label and 37 to the
            // knob. The slider then covers top + 53 to top + 90, and the label follows to top +
            // 101, inside the row's end at top + 104. In taller rows the knob stops growing at 49
            // and is centred in its space.
            const auto available = juce::jmax (rowHeight - 6, 0);
            const auto labelHeight = juce::jmin (11, available);
            const auto knobHeight = available - labelHeight;
            const auto size = juce::jmin (knobHeight, 49);

            knob.label.setBounds (centreX - 24, top + 52 + knobHeight + 1, 49, labelHeight);
            knob.slider.setBounds (centreX - size / 2, top + 53 + (knobHeight / 2 - size / 2), size, size);
        }
    }
}

void VesperEditor::paint (juce::Graphics& g)
{
    if (showingFront)
        paintFront (g);
    else
        paintGuts (g);
}

void VesperEditor::paintFront (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto t = frontAmount;
    // Smoothstep: the background changes slowly at both ends. At t = 0.25 s is about 0.16 while
    // the text, using t to the power of 0.7, is already at 0.38, so the text lightens ahead of the
    // darkening card.
    const auto s = (3.0f - 2.0f * t) * t * t;
    const auto textColour = Palette::ink.interpolatedWith (frontTextTarget, std::pow (t, 0.7f));
    const auto halo = frontHaloAlpha (t);
    const auto white = juce::Colours::white;

    g.fillAll (white.interpolatedWith (frontBackgroundTop, s));

    if (s > 0.001f)
    {
        g.setGradientFill (juce::ColourGradient (white.interpolatedWith (frontBackgroundTop, s), bounds.getX(), bounds.getY(),
                                                 white.interpolatedWith (frontBackgroundBottom, s), bounds.getX(),
                                                 bounds.getBottom(), false));
        g.fillRect (bounds);
    }

    g.setColour (juce::Colours::black.withAlpha (0.08f).interpolatedWith (Palette::accent.withAlpha (0.5f), s));
    g.drawRect (bounds, 1.0f);

    g.setColour (textColour.withAlpha (0.92f));
    g.setFont (captionFont (14.0f, true).withExtraKerningFactor (0.28f));
    g.drawText ("TORVIK AUDIO", juce::Rectangle<int> (16, 12, 260, 24), juce::Justification::centredLeft, false);

    const auto photo = photoCard.getBounds();

    {
        // The shadow's drawing changes the graphics state, which is restored at the end of this
        // block.
        const juce::Graphics::ScopedSaveState savedState (g);
        juce::DropShadow (faintShadow, 8, { 0, 2 }).drawForRectangle (g, photo);
    }

    g.setColour (textColour.withAlpha (0.32f));
    // The frame starts one pixel outside the photo card; being 1.4 thick, its inner 0.4 lies under
    // the card, which is painted later as a child.
    g.drawRect (juce::Rectangle<float> ((float) photo.getX() - 1.0f, (float) photo.getY() - 1.0f,
                                        (float) juce::jmax (photo.getWidth() + 2, 0), (float) juce::jmax (photo.getHeight() + 2, 0)),
                1.4f);

    // Eight pixels wider than the knob on each side, so a caption may overhang it: a 72-pixel knob
    // gets 88.
    const auto captionUnder = [] (juce::Rectangle<int> knob) {
        return juce::Rectangle<float> ((float) knob.getX() - 8.0f, (float) knob.getBottom() + 2.0f, (float) knob.getWidth() + 16.0f, 13.0f);
    };
    const auto mix = mixSlider.getBounds();

    drawCaption (g, editorCaption ("tone"), captionUnder (toneKnob.getBounds()), textColour, halo);
    drawCaption (g, editorCaption ("wall"), captionUnder (wallKnob.getBounds()), textColour, halo);
    drawCaption (g, editorCaption ("mix"), juce::Rectangle<float> ((float) mix.getX(), (float) mix.getBottom() + 1.0f, (float) mix.getWidth(), 12.0f),
                 textColour, halo);
}

void VesperEditor::paintPaper (juce::Graphics& g)
{
    const auto& paper = images.paperImage;
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The editor's size in physical pixels, not in its own units.
    const auto width = juce::roundToInt ((float) getWidth() * scale), height = juce::roundToInt ((float) getHeight() * scale);

    // Enlarged, the paper's grain would grow with it: a copy made for the screen keeps it fine.
    if (scale <= 1.0f || ! paper.isValid() || (width <= paper.getWidth() && height <= paper.getHeight()))
    {
        g.drawImage (paper, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
        return;
    }

    // The copy is kept between paints and made again only when the pixel size changes, for example
    // on a display with another scale. This relies on the copy having exactly the size asked for;
    // otherwise it would be rebuilt at every paint.
    if (paperForScreen.getWidth() != width || paperForScreen.getHeight() != height)
        paperForScreen = makePaperForScreen (images.paperImage, width, height);

    g.drawImage (paperForScreen, getLocalBounds().toFloat());
}

void VesperEditor::paintGuts (juce::Graphics& g)
{
    paintPaper (g);
    drawTrackedText (g, "TORVIK AUDIO  /  SIGNAL CHAIN", { 28.0f, 24.0f, 280.0f, 20.0f }, 11.5f, true, Palette::accent,
                     juce::Justification::left, 1.6f);

    const auto rowCount = static_cast<int> (stages.size());
    const auto rowHeight = gutsRowsHeight / juce::jmax (rowCount, 1);
    const auto nameFont = captionFont (11.0f, true);

    for (int i = 0; i < rowCount; ++i)
    {
        const auto& row = *stages[static_cast<size_t> (i)];
        const auto rowTop = gutsRowsTop + rowHeight * i;
        const auto centreY = static_cast<float> (rowTop + rowHeight / 2); // NOLINT(bugprone-integer-division): whole pixels
        // A row without a switch counts as always on.
        const auto on = row.hasSwitch() ? row.onButton.getToggleState() : true;

        g.setColour (Palette::ink.withAlpha (on ? 0.14f : 0.05f));
        g.fillRect (juce::Rectangle<float> (56.0f, centreY - 0.6f, 324.0f, 1.2f));

        const auto dotColour = Palette::accent.withAlpha (on ? 0.85f : 0.22f);
        g.setColour (dotColour);
        g.fillEllipse (31.0f, centreY - 3.0f, 6.0f, 6.0f);

        if (i < rowCount - 1)
        {
            // The link runs from the bottom of this dot to the top of the next: with rows of 54,
            // the first goes from y = 80 to 128. It keeps the dot's colour, so it fades with the
            // row above it, and the last row has none.
            const auto nextCentreY = static_cast<float> (gutsRowsTop + rowHeight * (i + 1) + rowHeight / 2); // NOLINT(bugprone-integer-division): whole pixels
            g.drawLine (34.0f, centreY + 3.0f, 34.0f, nextCentreY - 3.0f, 1.4f);
        }

        g.setFont (nameFont);
        g.setColour (on ? Palette::ink : Palette::inkMuted.withAlpha (0.55f));
        g.drawText (row.name, juce::Rectangle<int> (74, rowTop, 92, rowHeight), juce::Justification::centredLeft, true);
    }
}

void VesperEditor::timerCallback()
{
    const auto target = showingFront ? 1.0f : 0.0f;
    const auto next = frontAmount + (target - frontAmount) * themeEasePerTick;

    // Once settled, the timer keeps running but neither repaints nor changes anything until
    // showFront moves the target.
    if (std::abs (next - frontAmount) <= themeSmallestStep)
        return;

    frontAmount = next;
    applyTheme();
    gutsButton.repaint();
    freezeButton.repaint();
    repaint();
}

void VesperEditor::applyTheme()
{
    // The same exponent as in paintFront, so the header's text and the captions lighten in step.
    const auto p = std::pow (frontAmount, 0.7f);
    const auto halo = frontHaloAlpha (frontAmount);

    topTextLAF.textColour = Palette::inkMuted.interpolatedWith (lightThemeText, p);
    topTextLAF.hoverColour = Palette::ink.interpolatedWith (lightThemeText, p);
    topTextLAF.haloAlpha = halo;

    // These are plain fields that trigger nothing when set, hence the repaint calls.
    presetBar->textColour = Palette::inkMuted.interpolatedWith (lightThemeText, p);
    presetBar->repaint();
    presetBar->haloAlpha = halo;
    presetBar->repaint();
}
