/*
 * Drives the plug-in editor without a host or a message loop and checks its layout, card
 * switching, parameter binding, theme easing and painting. The fixture builds a fresh processor
 * and editor for each test; tests reach controls through the editor's direct children, by type,
 * name or component ID, and call click handlers and timer callbacks themselves. Expected contents
 * come partly from stageTable and parameterTable, so the two tables are checked against each other
 * too. Drawing is judged from pixels of snapshots, at one and at two pixels per point.
 */
#include "core/Parameters.h"
#include "core/VesperProcessor.h"
#include "dsp/ChainMath.h"
#include "editor/DevelopingPhoto.h"
#include "editor/Palette.h"
#include "editor/VesperEditor.h"
#include "presets/PresetBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace
{
// These tests need no screen. Without DISPLAY, JUCE would look for one at ":0", where another
// program's server may come and go while they run; a display name that cannot exist keeps
// them headless.
const bool editorTestsRunHeadless = ::setenv ("DISPLAY", ":-1", 0) == 0;

// Looks through direct children only, in child order, and returns the first of the wanted type, or
// null. Without a predicate the type alone decides. Hidden children are found too, which the tests
// rely on for the card not being shown.
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, std::function<bool (ComponentType&)> matches = {})
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child); typed != nullptr && (! matches || matches (*typed)))
            return typed;

    return nullptr;
}

// A missing ID is recorded as a failure and the parent is returned in its place, so that the test
// can carry on and report further mismatches instead of dereferencing null.
juce::Component& childWithId (juce::Component& parent, const juce::String& id)
{
    auto* child = parent.findChildWithID (id);
    EXPECT_NE (child, nullptr) << id;
    return child != nullptr ? *child : parent;
}

// Matches the component name, so it also reaches buttons that are hidden.
juce::TextButton& namedButton (juce::Component& parent, const juce::String& name)
{
    auto* button = findChild<juce::TextButton> (parent, [&] (juce::TextButton& b) { return b.getName() == name; });
    EXPECT_NE (button, nullptr) << name;
    return *button;
}

// The index counts the editor's direct Label children in child order, so it pairs a caption with
// its knob only while the editor adds captions in stage table order. Labels nested in other
// components are not counted, and an index past the end throws from at().
juce::Label& captionLabel (juce::Component& parent, int index)
{
    std::vector<juce::Label*> labels;

    for (auto* child : parent.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            labels.push_back (label);

    return *labels.at (static_cast<size_t> (index));
}

/** Ticks the theme timer until the easing comes to rest; returns the number of ticks. */
/** How many rows of the parameter table pass the test. */
template <typename Predicate>
int parametersWhere (Predicate&& predicate)
{
    const auto& table = parameterTable();
    return (int) std::count_if (table.begin(), table.end(), predicate);
}

// Counts from the parameter table, independently of the stage table that the layout test walks, so
// a knob left out of either one shows up as a difference.
int gutsKnobCount()
{
    return parametersWhere ([] (const ParameterInfo& p) { return p.place.isOnGuts() && ! p.isSwitch(); });
}

int gutsSwitchCount()
{
    return parametersWhere ([] (const ParameterInfo& p) { return p.place.isOnGuts() && p.isSwitch(); });
}

// Calls the timer callback by hand until a tick leaves the front amount exactly as it was, and
// returns the number of ticks, that last one included. Starting from -1 makes sure at least one
// tick runs, and the limit of 10000 ends the loop if the amount never settles.
int easeToRest (VesperEditor& editor)
{
    int ticks = 0;

    for (auto before = -1.0f; ! chainmath::exactlyEqual (editor.getFrontAmount(), before) && ticks < 10000; ++ticks)
    {
        before = editor.getFrontAmount();
        editor.timerCallback();
    }

    return ticks;
}

// At scale 1 a pixel of the image has the same coordinates as the point in the editor.
juce::Image snapshot (VesperEditor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

juce::RangedAudioParameter& parameter (VesperProcessor& processor, const juce::String& id)
{
    return *processor.parameters.getParameter (id);
}
} // namespace

// The order of the members matters: the editor is made from the processor, and as members are
// destroyed in reverse, it is gone before the processor it refers to.
class VesperEditorTest : public testing::Test
{
protected:
    VesperProcessor processor;
    std::unique_ptr<VesperEditor> editor { dynamic_cast<VesperEditor*> (processor.createEditor()) };
};

TEST_F (VesperEditorTest, TheProcessorMakesThisEditorAtTheFrontCardsFixedSize)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isShowingFront());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 400, 560));
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (editor->getFrontAmount(), 1.0f) << "construction ends on the front theme, no easing pending";
}

TEST_F (VesperEditorTest, TheGutsAndFrontButtonsSwitchCardsAndTheWindowSize)
{
    // The handler is called directly, which works although the header buttons are hidden and no
    // message loop is running.
    namedButton (*editor, "GUTS").onClick();
    EXPECT_FALSE (editor->isShowingFront());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 400, 766));

    namedButton (*editor, "FRONT").onClick();
    EXPECT_TRUE (editor->isShowingFront());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 400, 560));
}

TEST_F (VesperEditorTest, FrontCardLayout)
{
    auto* photo = findChild<DevelopingPhoto> (*editor);
    auto* bar = findChild<PresetBar> (*editor);
    ASSERT_NE (photo, nullptr);
    ASSERT_NE (bar, nullptr);

    EXPECT_EQ (namedButton (*editor, "GUTS").getBounds(), juce::Rectangle<int> (16, 14, 80, 20));
    EXPECT_EQ (namedButton (*editor, "FREEZE").getBounds(), juce::Rectangle<int> (160, 14, 80, 20));
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (244, 14, 140, 20));
    EXPECT_TRUE (bar->alignRight);
    EXPECT_EQ (photo->getBounds(), juce::Rectangle<int> (16, 46, 368, 368));
    // The mix slider spans the outer edges of the two knobs: tone starts at 74, and wall ends at
    // 254 + 72 = 326, which is 74 + 252.
    EXPECT_EQ (childWithId (*editor, "tone").getBounds(), juce::Rectangle<int> (74, 428, 72, 72));
    EXPECT_EQ (childWithId (*editor, "wall").getBounds(), juce::Rectangle<int> (254, 428, 72, 72));
    EXPECT_EQ (childWithId (*editor, "mix").getBounds(), juce::Rectangle<int> (74, 522, 252, 16));
}

TEST_F (VesperEditorTest, GutsCardLayoutGivesEachRow54Pixels)
{
    editor->showFront (false);
    EXPECT_EQ (namedButton (*editor, "FRONT").getBounds(), juce::Rectangle<int> (316, 22, 58, 22));

    const auto& table = stageTable();
    ASSERT_EQ (table.size(), (size_t) GutsRow::count);
    // Runs on across the rows, because the captions form one sequence over the whole card while j
    // starts again at each stage.
    int knobIndex = 0;

    for (int i = 0; i < (int) table.size(); ++i)
    {
        const auto& stage = table[static_cast<size_t> (i)];

        if (stage.onParameterId.has_value())
        {
            // Rows start at 50 + 54 * i, so a switch 20 high at 67 + 54 * i is centred on its row:
            // 67 + 10 = 50 + 27.
            EXPECT_EQ (childWithId (*editor, *stage.onParameterId).getBounds(), juce::Rectangle<int> (20, 67 + 54 * i, 26, 20))
                << stage.name;
        }

        for (int j = 0; j < static_cast<int> (stage.knobs.size()); ++j, ++knobIndex)
        {
            // Knob centres are 55 apart. The second knob of the second row (i = 1, j = 1) has its
            // centre at 244, so its bounds start at x 226 and y 107 and end at y 144, where its
            // caption begins.
            const auto centreX = 189 + 55 * j;
            const auto& definition = stage.knobs[static_cast<size_t> (j)];
            auto& label = captionLabel (*editor, knobIndex);

            EXPECT_EQ (childWithId (*editor, definition.parameterId).getBounds(),
                       juce::Rectangle<int> (centreX - 18, 53 + 54 * i, 37, 37))
                << definition.parameterId;
            EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (centreX - 24, 90 + 54 * i, 49, 11)) << definition.parameterId;
            EXPECT_EQ (label.getText(), definition.caption);
        }
    }

    // The walk must have met as many knobs as the parameter table places on this card, so a stage
    // table that misses one fails here even if all its own entries are placed correctly.
    EXPECT_EQ (knobIndex, gutsKnobCount());
}

TEST_F (VesperEditorTest, EachCardShowsOnlyItsOwnControlsAndTheHeaderButtonsNeverShow)
{
    std::vector<juce::Component*> frontParts { findChild<DevelopingPhoto> (*editor), findChild<PresetBar> (*editor),
                                               &childWithId (*editor, "tone"), &childWithId (*editor, "wall"),
                                               &childWithId (*editor, "mix") };
    std::vector<juce::Component*> gutsParts { &namedButton (*editor, "FRONT") };

    for (const auto& stage : stageTable())
    {
        if (stage.onParameterId.has_value())
            gutsParts.push_back (&childWithId (*editor, *stage.onParameterId));

        for (const auto& knob : stage.knobs)
            gutsParts.push_back (&childWithId (*editor, knob.parameterId));
    }

    for (int i = 0; i < gutsKnobCount(); ++i)
        gutsParts.push_back (&captionLabel (*editor, i));

    // One FRONT button, the switches, and a knob plus a caption for each knob parameter. It guards
    // the loops below against passing on an incomplete list.
    ASSERT_EQ (gutsParts.size(), (size_t) (1 + gutsSwitchCount() + 2 * gutsKnobCount()));

    // Starts with the card already showing, then goes through both directions of the switch.
    for (const auto front : { true, false, true })
    {
        editor->showFront (front);

        for (auto* part : frontParts)
            EXPECT_EQ (part->isVisible(), front) << part->getComponentID() << " front " << front;

        for (auto* part : gutsParts)
            EXPECT_EQ (part->isVisible(), ! front) << part->getComponentID() << " front " << front;

        EXPECT_FALSE (namedButton (*editor, "GUTS").isVisible());
        EXPECT_FALSE (namedButton (*editor, "FREEZE").isVisible());
    }
}

// A control is tied to its parameter by carrying the parameter's ID as its component ID. The one
// parameter allowed to have no control is dlySync, and the count proves that it is indeed without
// one.
TEST_F (VesperEditorTest, BindsEveryParameterButDelaySync)
{
    int bound = 0;

    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();

        if (editor->findChildWithID (id) != nullptr)
            ++bound;
        else
            EXPECT_EQ (id, "dlySync");
    }

    EXPECT_EQ (bound, numParameters - 1);
    EXPECT_EQ (processor.getParameters().size(), numParameters);
}

TEST_F (VesperEditorTest, EveryControlFollowsItsParameterAndMovesIt)
{
    for (auto* p : processor.getParameters())
    {
        auto& param = *dynamic_cast<juce::RangedAudioParameter*> (p);
        auto* control = editor->findChildWithID (param.getParameterID());

        if (control == nullptr)
            continue;

        // A lambda rather than a stored value, because the parameter changes between the checks
        // and has to be read anew each time.
        const auto plainValue = [&] { return param.convertFrom0to1 (param.getValue()); };

        if (auto* slider = dynamic_cast<juce::Slider*> (control))
        {
            // Parameter to control first, then control to parameter, with values far apart so that
            // neither check can pass on what the other left behind. The results are read at once,
            // so each side must follow without a message loop.
            param.setValueNotifyingHost (0.25f);
            EXPECT_NEAR (slider->getValue(), plainValue(), 1e-4) << param.getParameterID();

            // Snapped to the parameter's steps beforehand; otherwise a stepped parameter would
            // round the value and miss the target for a reason unrelated to the binding.
            const auto target = param.getNormalisableRange().snapToLegalValue (param.convertFrom0to1 (0.75f));
            slider->setValue (target, juce::sendNotificationSync);
            EXPECT_NEAR (plainValue(), target, 1e-4) << param.getParameterID();
            // Slightly under 0.75 to leave room for that snapping, yet well above the 0.25 set
            // earlier.
            EXPECT_GT (param.getValue(), 0.7f) << param.getParameterID();
        }
        else if (auto* button = dynamic_cast<juce::Button*> (control))
        {
            // Both directions start from the opposite of the current state, so the test does not
            // depend on the parameter's default.
            const auto wasOn = param.getValue() > 0.5f;
            param.setValueNotifyingHost (wasOn ? 0.0f : 1.0f);
            EXPECT_EQ (button->getToggleState(), ! wasOn) << param.getParameterID();

            button->setToggleState (wasOn, juce::sendNotificationSync);
            EXPECT_EQ (param.getValue() > 0.5f, wasOn) << param.getParameterID();
        }
        else
        {
            ADD_FAILURE() << param.getParameterID() << " is bound to neither a slider nor a button";
        }
    }
}

TEST_F (VesperEditorTest, TheOutputRowHasNoSwitchAndIsAlwaysDrawnOn)
{
    editor->showFront (false);

    int switches = 0;

    // The stage switches are the text buttons without a name, which sets them apart from GUTS,
    // FRONT and FREEZE.
    for (auto* child : editor->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName().isEmpty())
            ++switches;

    EXPECT_EQ (switches, 12);
    // getComponentAt finds nothing in a component that is not visible, and the editor has not been
    // put on screen here.
    editor->setVisible (true);
    // The spot where a switch for row 12 would have its centre: x is 20 + 13 and y is 67 + 648 +
    // 10 = 725. Getting the editor itself back means that no child covers it.
    EXPECT_EQ (editor->getComponentAt (33, 67 + 54 * 12 + 10), editor.get()) << "nothing lies over the OUTPUT dot";

    // A switched-off stage draws its dot faintly, the OUTPUT row draws it as an on stage does.
    parameter (processor, "gateOn").setValueNotifyingHost (0.0f);
    parameter (processor, "subOn").setValueNotifyingHost (1.0f);
    // Calls paint directly, which leaves the child components out, so the dots measured below are
    // those the editor draws itself. The parameters have to be set before this runs.
    const auto image = [this] {
        juce::Image picture (juce::Image::ARGB, 400, 766, true);
        juce::Graphics g (picture);
        editor->paint (g);
        return picture;
    }();

    // The vertical middle of a row: y is 77 for row 0, 131 for row 1 and 725 for row 12.
    const auto dotAt = [&] (int row) { return image.getPixelAt (34, 50 + 54 * row + 27); };
    const auto accent = juce::Colour (0xffb5462f);
    // Sum of the channel differences, from 0 for the accent itself up to 74 + 185 + 208 = 467 for
    // white. The limits of 80 and 200 leave a wide gap between a full dot and a faint one.
    const auto distanceToAccent = [&] (juce::Colour c) { return std::abs (c.getRed() - accent.getRed()) + std::abs (c.getGreen() - accent.getGreen()) + std::abs (c.getBlue() - accent.getBlue()); };

    EXPECT_LT (distanceToAccent (dotAt (12)), 80) << "OUTPUT";
    EXPECT_LT (distanceToAccent (dotAt (1)), 80) << "SUB, on";
    EXPECT_GT (distanceToAccent (dotAt (0)), 200) << "GATE, off";
}

// The easing stops at about 0.027 from its target on either side, so the resting value depends on
// the direction: 0.027 for GUTS and 0.973 for the front. Code that waits for exactly 0 or 1 after
// a switch would wait forever.
TEST_F (VesperEditorTest, TheThemeEasesTowardsEachCardAndRestsShortOfIt)
{
    editor->showFront (false);
    const auto ticksToGuts = easeToRest (*editor);
    EXPECT_NEAR (editor->getFrontAmount(), 0.027f, 0.001f);
    EXPECT_GT (ticksToGuts, 200) << "about four seconds at 60 Hz";

    editor->showFront (true);
    easeToRest (*editor);
    EXPECT_NEAR (editor->getFrontAmount(), 0.973f, 0.001f);
}

TEST_F (VesperEditorTest, TheThemeTintsThePresetBarAndFadesItsHalo)
{
    auto* bar = findChild<PresetBar> (*editor);
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->textColour, juce::Colour (0xffe9e3d6));
    EXPECT_FLOAT_EQ (bar->haloAlpha, 0.7f);

    editor->showFront (false);
    easeToRest (*editor);
    // A halo in proportion to the front amount would rest at 0.7 * 0.027, about 0.019; the limit
    // cannot be 0 because the easing stops short.
    EXPECT_LT (bar->haloAlpha, 0.03f);
    EXPECT_LT (bar->textColour.getBrightness(), juce::Colour (0xffe9e3d6).getBrightness());
}

TEST_F (VesperEditorTest, BothCardsPaintWithoutAHost)
{
    const auto front = snapshot (*editor);
    EXPECT_EQ (front.getWidth(), 400);
    EXPECT_EQ (front.getHeight(), 560);
    // Below the mix slider, which ends at y 538, so this samples bare card.
    EXPECT_LT (front.getPixelAt (200, 550).getBrightness(), 0.2f) << "the front card is dark";

    editor->showFront (false);
    // Taken without a timer tick after the switch, so the paper has to be light at once and may
    // not wait for the theme to ease. The pixel sampled lies below the last row, which ends at 50
    // + 54 * 13 = 752.
    const auto guts = snapshot (*editor);
    EXPECT_EQ (guts.getHeight(), 766);
    EXPECT_GT (guts.getPixelAt (200, 760).getBrightness(), 0.8f) << "the GUTS card is paper";
}

TEST_F (VesperEditorTest, TheValueBubbleWhileAKnobIsDraggedIsInkOnTheTooltipPaper)
{
    // If the ID were missing, childWithId would return the editor and this cast would throw
    // instead of giving a wrong slider.
    auto& knob = dynamic_cast<juce::Slider&> (childWithId (*editor, "tone"));
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // A left press built by hand at the knob's centre, as one click without a drag, since no real
    // mouse is involved. The same event serves for the release at the end.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, &knob, &knob, now, centre, now, 1, false);
    knob.mouseDown (press);

    auto* bubble = knob.getCurrentPopupDisplay();
    ASSERT_NE (bubble, nullptr);
    EXPECT_EQ (bubble->getParentComponent(), editor.get()) << "shown inside the editor";

    // The bubble as it paints: the commonest opaque colour is its fill, the darkest its text.
    const auto image = bubble->createComponentSnapshot (bubble->getLocalBounds(), true, 1.0f);
    // Pixels that are not fully opaque are skipped, as their colour is mixed with whatever lies
    // beneath and would blur both the count and the search for the darkest.
    std::map<juce::uint32, int> counts;
    auto darkest = juce::Colours::white;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255)
            {
                ++counts[pixel.getARGB()];
                if (pixel.getPerceivedBrightness() < darkest.getPerceivedBrightness())
                    darkest = pixel;
            }

    // With no opaque pixel, max_element would return end(), which must not be dereferenced, so the
    // test stops here.
    ASSERT_FALSE (counts.empty());
    const auto fill = juce::Colour (std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; })->first);
    const auto tooltipPaper = editor->getLookAndFeel().findColour (juce::TooltipWindow::backgroundColourId);
    EXPECT_EQ (fill, tooltipPaper) << fill.toDisplayString (true);
    // Brightness is compared within a tolerance rather than colour for colour, because the
    // smoothed edges of small glyphs may leave no pixel of pure ink.
    EXPECT_LT (std::abs (darkest.getPerceivedBrightness() - Palette::ink.getPerceivedBrightness()), 0.06f)
        << darkest.toDisplayString (true);
    EXPECT_GT (fill.getPerceivedBrightness() - darkest.getPerceivedBrightness(), 0.6f) << "the value can be read";

    // Ends the drag begun by the press; the bubble is not used after this.
    knob.mouseUp (press.withNewPosition (centre));
}

namespace
{
/** How much a region changes from one pixel to the next across: the mean difference of the green
    of horizontal neighbours. Grain drawn one pixel per screen pixel keeps it; grain enlarged to
    two pixels each halves it. */
double detailOf (const juce::Image& image, juce::Rectangle<int> area)
{
    // A row of greens 10, 30, 20 gives (20 + 10) / 2 = 15. Doubled to 10, 10, 30, 30, 20, 20 it
    // gives 30 / 5 = 6, since every other step is then zero.
    double sum = 0.0;
    int count = 0;

    // Pairs stay inside the area, so a region w pixels wide gives w - 1 differences per row, and
    // one a single pixel wide gives no pairs and a result of 0.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x + 1 < area.getRight(); ++x, ++count)
            sum += std::abs ((int) image.getPixelAt (x + 1, y).getGreen() - (int) image.getPixelAt (x, y).getGreen());

    return count > 0 ? sum / count : 0.0;
}

// One region to measure and the card it lies on. The label also becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct ScaledCardCase
{
    const char* label;
    bool front;
    juce::Rectangle<int> area; // in points: the photo's middle, or a margin of bare paper
};

void PrintTo (const ScaledCardCase& c, std::ostream* os) { *os << c.label; }
} // namespace

// Combines the editor fixture with a case parameter, so each case gets its own processor and
// editor.
class VesperEditorAtScale : public VesperEditorTest, public testing::WithParamInterface<ScaledCardCase>
{};

// On a screen of two pixels per point the film grain and the paper are drawn at the screen's
// pixels, with as much detail per pixel as at one pixel per point, not enlarged from their images.
TEST_P (VesperEditorAtScale, DrawsItsGrainAtTheScreensPixels)
{
    const auto& c = GetParam();
    parameter (processor, "tone").setValueNotifyingHost (1.0f); // the grain at its strongest
    parameter (processor, "wall").setValueNotifyingHost (1.0f); // and the photo under it softened most
    editor->showFront (c.front);
    auto* photo = findChild<DevelopingPhoto> (*editor);
    ASSERT_NE (photo, nullptr);
    // Called once before both snapshots, with no timer tick between them, so the two differ in
    // scale alone.
    photo->develop();

    const auto atOne = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto atTwo = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    ASSERT_EQ (atTwo.getWidth(), 2 * atOne.getWidth());

    const auto detailAtOne = detailOf (atOne, c.area);
    // Multiplying the rectangle scales position and size alike: { 120, 150, 160, 160 } becomes {
    // 240, 300, 320, 320 }, the same part of the card in the larger image.
    const auto detailAtTwo = detailOf (atTwo, c.area * 2);
    // Makes sure there is grain to measure; on a nearly flat region the ratio below would say
    // little.
    EXPECT_GT (detailAtOne, 1.0);
    // Grain enlarged from one pixel to two would come out near 0.5 of the detail, so 0.85 tells it
    // from grain drawn at the screen's pixels while allowing for some variation.
    EXPECT_GT (detailAtTwo, 0.85 * detailAtOne) << "at 1: " << detailAtOne;
}

// The first area lies well inside the photo, which covers 16 to 384 across and 46 to 414 down. The
// second is a strip from x 384 to 398 near the right edge of the 400 wide GUTS card.
INSTANTIATE_TEST_SUITE_P (Cards, VesperEditorAtScale,
                          testing::Values (ScaledCardCase { "filmGrainOnThePhoto", true, { 120, 150, 160, 160 } },
                                           ScaledCardCase { "paperOfTheGutsCard", false, { 384, 60, 14, 680 } }),
                          [] (const testing::TestParamInfo<ScaledCardCase>& test) { return std::string (test.param.label); });
