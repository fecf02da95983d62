/*
 * Loads factory programs into a fresh processor and compares the plain values it then holds, keyed
 * by parameter id, with the table's defaults overlaid by the settings expected of that program.
 * Where a missed reset would otherwise go unseen, the parameters are first moved off their
 * defaults. A listener attached to the parameters counts announcements, which also shows that an
 * index outside the table announces nothing.
 */
#include "core/VesperProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Values = std::map<juce::String, float>;

Values plainValues (VesperProcessor& processor)
{
    Values values;
    for (const auto& info : parameterTable())
        values[info.id] = processor.parameters.getRawParameterValue (info.id)->load();
    return values;
}

Values defaultsWith (const Values& changes)
{
    Values values;
    for (const auto& info : parameterTable())
        values[info.id] = info.defaultValue;
    // Runs second so that a listed setting wins over the default. An id the table lacks would be
    // added here and then make actual.at throw.
    for (const auto& [id, value] : changes)
        values[id] = value;
    return values;
}

// A normalised default above 0.5 is sent 0.1 and any other 0.9, at least 0.4 away in both cases:
// 0.45 gets 0.9, 1 gets 0.1.
void setEveryParameterOffDefault (VesperProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
}

struct ProgramCase
{
    int index;
    const char* name;
    Values changes;
};

void PrintTo (const ProgramCase& c, std::ostream* os)
{
    *os << c.name;
}

class FactoryProgramResult : public testing::TestWithParam<ProgramCase>
{};

TEST_P (FactoryProgramResult, IsTheDefaultsPlusItsSettings)
{
    VesperProcessor processor;
    setEveryParameterOffDefault (processor);

    processor.loadFactoryProgram (GetParam().index);

    EXPECT_STREQ (getFactoryPrograms()[(size_t) GetParam().index].name, GetParam().name);
    const auto actual = plainValues (processor);
    // Walks the whole table, not just the listed changes, so a parameter the program leaves alone
    // must be back at its default.
    for (const auto& [id, value] : defaultsWith (GetParam().changes))
        EXPECT_NEAR (actual.at (id), value, 1e-4f) << id;
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

INSTANTIATE_TEST_SUITE_P (Table, FactoryProgramResult, testing::Values (ProgramCase { 0, "Vesper", { { "wall", 45 }, { "tone", 60 } } }, ProgramCase { 1, "Muff", { { "wall", 30 }, { "tone", 55 } } }, ProgramCase { 2, "Chug", { { "wall", 20 }, { "tone", 62 }, { "gateThresh", -36 } } }, ProgramCase { 3, "Sludge", { { "wall", 48 }, { "tone", 78 }, { "bite", 1.2f } } }, ProgramCase { 4, "Tar", { { "wall", 45 }, { "tone", 72 }, { "subLevel", 90 }, { "subTone", 25 } } }, ProgramCase { 5, "Wizard", { { "wall", 60 }, { "tone", 92 }, { "bite", 1.25f }, { "subLevel", 75 } } }, ProgramCase { 6, "Monolith", { { "wall", 78 }, { "tone", 70 }, { "revSize", 1.5f }, { "revDecay", 1.6f } } }, ProgramCase { 7, "Funeral", { { "wall", 90 }, { "tone", 62 }, { "revSize", 1.7f }, { "revDecay", 2 } } }, ProgramCase { 8, "Abyss", { { "wall", 100 }, { "tone", 68 }, { "revSize", 1.9f }, { "revDecay", 2.2f } } }, ProgramCase { 9, "Freeze", { { "wall", 82 }, { "tone", 55 }, { "freeze", 1 } } }, ProgramCase { 10, "Black Water", { { "wall", 65 }, { "tone", 12 }, { "subLevel", 40 } } }));

TEST (FactoryPrograms, TheTableHasElevenEntries)
{
    EXPECT_EQ (getFactoryPrograms().size(), 11u);
}

// Program 9 switches freeze on and program 1 has no setting for it, so only a reset brings it back
// to 0.
TEST (FactoryPrograms, ResetComesBeforeEveryProgram)
{
    VesperProcessor processor;
    processor.loadFactoryProgram (9);
    ASSERT_EQ (processor.parameters.getRawParameterValue ("freeze")->load(), 1.0f);

    processor.loadFactoryProgram (1);

    EXPECT_EQ (processor.parameters.getRawParameterValue ("freeze")->load(), 0.0f);
}

/** Counts every change any parameter announces to its listeners. */
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    explicit ChangeCounter (VesperProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    // The parameters hold a bare pointer to this listener, so it must leave before it dies.
    // Declare the counter after the processor, so that it is destroyed first.
    ~ChangeCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    VesperProcessor& processor;
    int changes = 0;
    int gestures = 0;
};

TEST (FactoryPrograms, EveryResetAndSettingReachesTheListeners)
{
    VesperProcessor processor;
    ChangeCounter counter (processor);

    processor.loadFactoryProgram (4);

    // One announcement per parameter for the reset plus four for Tar's settings. The processor is
    // fresh, so a reset that skipped unchanged values would fall short.
    EXPECT_EQ (counter.changes, numParameters + 4);
    EXPECT_EQ (counter.gestures, 0);
}

class FactoryProgramOutOfRange : public testing::TestWithParam<int>
{};

TEST_P (FactoryProgramOutOfRange, ChangesNothingAndNotifiesNobody)
{
    VesperProcessor processor;
    setEveryParameterOffDefault (processor);
    const auto before = plainValues (processor);
    ChangeCounter counter (processor);

    processor.loadFactoryProgram (GetParam());

    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (plainValues (processor), before);
}

// Valid indices are 0 to 10, so 11 is the first one past the end.
INSTANTIATE_TEST_SUITE_P (Indices, FactoryProgramOutOfRange, testing::Values (11, -1, 1000, std::numeric_limits<int>::min()));
} // namespace
