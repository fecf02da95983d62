/*
 * Tests the block in which a processor saves its state: a fixed header, a length, XML text and a
 * closing zero byte. The tests save, restore and save again, comparing plain values or whole
 * blocks, and feed the reader damaged, odd or very large documents. Processors are moved to random
 * values before many of the restores, so that a value left alone can be told from one that was
 * read or reset. The generators have fixed seeds and are passed by reference, so each call
 * continues the sequence and a failure can be repeated.
 */
#include "core/VesperProcessor.h"
#include "core/io/SafeFile.h"
#include "dsp/ChainMath.h"
#include "support/HostileXml.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace
{
using testsupport::plainValue;
using testsupport::restoreState;
using testsupport::saveState;
using testsupport::stateBlockAround;

// A single space and no line break follows the declaration, the form that the format test expects
// of the processor's own saves.
std::string document (const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + body;
}

// Takes one number for each parameter, in 0..1 and before any skew or snapping; the parameter
// turns it into a plain value.
void moveEveryParameter (VesperProcessor& processor, std::mt19937& random)
{
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (anywhere (random));
}

TEST (StateBlockFormat, FreshBlockHasTheEnvelopeAndAllParameters)
{
    VesperProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    // The 9 bytes are 4 of magic, 4 of length and the closing zero. Without this assert a shorter
    // block would make the subtractions below wrap around and the reads go past its end.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + 4), (std::vector<uint8_t> { 0x56, 0x43, 0x32, 0x21 }));
    // The length is little-endian and counts the text alone, not the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>")) << text;
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), numParameters);
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        // The id and the value, and nothing more.
        EXPECT_EQ (child->getNumAttributes(), 2);
    }
}

TEST (StateBlockFormat, RestoreBringsBackEverySavedValue)
{
    std::mt19937 random (7);
    VesperProcessor processor;
    moveEveryParameter (processor, random);
    const auto saved = testsupport::plainValues (processor);
    const auto block = saveState (processor);

    // Moves everything away from the saved values; otherwise a restore that did nothing would
    // pass.
    moveEveryParameter (processor, random);
    restoreState (processor, block);

    EXPECT_EQ (testsupport::plainValues (processor), saved);
}

/** How a session's values come about before it is saved. */
enum class Setter
{
    host,
    editor,
    factoryProgram
};

void PrintTo (Setter setter, std::ostream* os)
{
    *os << (setter == Setter::host ? "host" : setter == Setter::editor ? "editor"
                                                                       : "factory_program");
}

// The host sets any 0..1 value; the editor sets plain values, a slider's to three decimals.
void setEveryParameter (VesperProcessor& processor, Setter setter, int round, std::mt19937& random)
{
    // Returns before the distribution is used, so this setter takes nothing from the generator.
    if (setter == Setter::factoryProgram)
    {
        processor.loadFactoryProgram (round % processor.getNumPrograms());
        return;
    }

    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    for (const auto& info : parameterTable())
    {
        // The host's value is normalised and goes through the parameter's own mapping. The
        // editor's is drawn evenly over the plain range and rounded to three decimals, so 0.12345
        // becomes 0.123, which a skewed parameter may be unable to hold exactly.
        if (setter == Setter::host)
            processor.parameters.getParameter (info.id)->setValueNotifyingHost (anywhere (random));
        else
            testsupport::setPlain (processor, info.id, std::round (juce::jmap (anywhere (random), info.start, info.end) * 1000.0f) / 1000.0f);
    }
}

class SaveRestoreSave : public testing::TestWithParam<Setter>
{};

// A project saved and reopened must save the very bytes it was saved with, however its values
// came about: the skewed parameters used to move a few float steps on every reopen.
TEST_P (SaveRestoreSave, GivesTheSameBytes)
{
    std::mt19937 random (1234);
    // Two processors, because reopening a project restores into another instance, while restoring
    // into the one that saved must change nothing either.
    VesperProcessor session, reopened;

    for (int round = 0; round < 200; ++round)
    {
        setEveryParameter (session, GetParam(), round, random);
        const auto saved = saveState (session);

        // The other instance starts from unrelated values, so equal bytes prove that the restore
        // brought back each parameter.
        moveEveryParameter (reopened, random);
        restoreState (reopened, saved);
        ASSERT_EQ (saveState (reopened), saved) << "round " << round;

        // The session goes on from its own restored state into the next round, so a drift in any
        // of the rounds would be caught by the assert.
        restoreState (session, saved);
        ASSERT_EQ (saveState (session), saved) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P (Setters, SaveRestoreSave, testing::Values (Setter::host, Setter::editor, Setter::factoryProgram));

// 0.95 lies between two values a skewed parameter can hold: it is saved as the nearer one, and
// that is what every later round trip saves (it used to creep upwards twice).
TEST (StateBlockFormat, ASkewedValueKeepsTheValueOfItsFirstSave)
{
    VesperProcessor processor;
    testsupport::setPlain (processor, "dlyMix", 0.95f);
    const auto firstSave = saveState (processor);
    // Floats just below 1 are about 0.00000006 apart, so this allows one step away from 0.95 and
    // no more.
    EXPECT_NEAR (plainValue (processor, "dlyMix"), 0.95f, 1e-7f);

    for (int roundTrip = 1; roundTrip <= 3; ++roundTrip)
    {
        restoreState (processor, saveState (processor));
        // Compared with the first save, not the previous one, so that small steps cannot add up
        // unnoticed.
        EXPECT_EQ (saveState (processor), firstSave) << "round trip " << roundTrip;
    }
}

struct BadBlock
{
    const char* what;
    juce::MemoryBlock block;
};

// MemoryBlock copies the bytes, so the result does not depend on the initializer list, which is
// gone after the call.
juce::MemoryBlock bytesOf (std::initializer_list<uint8_t> bytes)
{
    return juce::MemoryBlock (std::data (bytes), bytes.size());
}

std::vector<BadBlock> badBlocks()
{
    // Would set wall to 10 if it were read, so a damaged copy that is taken in by mistake changes
    // a value the test compares.
    const auto valid = document (R"(<PARAMS><PARAM id="wall" value="10"/></PARAMS>)");
    auto wrongMagic = stateBlockAround (valid);
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    // Both huge lengths become negative when held in a signed 32-bit integer: 0xffffffff is -1.
    // Dropping 12 characters removes the closing tag, the end of the PARAM element and the quote
    // before it, so that text stops inside the attribute value. It appears once with a length to
    // match and once with one that reaches beyond the data. The eight-byte block is a header with
    // no text after it.
    return {
        { "empty", {} },
        { "exactly eight bytes", bytesOf ({ 0x56, 0x43, 0x32, 0x21, 4, 0, 0, 0 }) },
        { "wrong magic", wrongMagic },
        { "zero length", stateBlockAround (valid, 0) },
        { "length with its top bit set", stateBlockAround (valid, 0x80000000u + (uint32_t) valid.size()) },
        { "huge length", stateBlockAround (valid, 0xffffffffu) },
        { "text cut short", stateBlockAround (valid.substr (0, valid.size() - 12)) },
        { "length beyond a cut text", stateBlockAround (valid.substr (0, valid.size() - 12), 5000) },
        { "not XML", stateBlockAround ("this is not a state") },
        { "unclosed element", stateBlockAround (document (R"(<PARAMS><PARAM id="wall" value="10">)")) },
        { "unmatched tags", stateBlockAround (document (R"(<PARAMS><PARAM id="wall" value="10"></PARAMS>)")) },
    };
}

TEST (StateBlockReading, BadBlocksChangeNothing)
{
    std::mt19937 random (3);
    VesperProcessor processor;
    moveEveryParameter (processor, random);
    // Random values, not the defaults, so that a reset to the defaults would count as a change
    // too.
    const auto before = testsupport::plainValues (processor);

    for (const auto& bad : badBlocks())
    {
        processor.setStateInformation (bad.block.getData(), (int) bad.block.getSize());
        EXPECT_EQ (testsupport::plainValues (processor), before) << bad.what;
    }

    // A null pointer with size 0 is a separate case from the empty block above and must also be
    // left unread.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (testsupport::plainValues (processor), before);
}

// A parameter missing from the document keeps its current value, unlike one that is listed without
// a usable value, which goes to its default (see the table of value cases). The save writes the
// full list again, whatever was restored before it.
TEST (StateBlockReading, EmptyDocumentKeepsValuesAndTheNextSaveListsAll)
{
    std::mt19937 random (5);
    VesperProcessor processor;
    moveEveryParameter (processor, random);
    const auto before = testsupport::plainValues (processor);

    restoreState (processor, stateBlockAround (document ("<PARAMS/>")));

    EXPECT_EQ (testsupport::plainValues (processor), before);
    const auto block = saveState (processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), numParameters);
}

struct ValueCase
{
    const char* what;
    const char* body;
    const char* id;
    float expected;
};

void PrintTo (const ValueCase& c, std::ostream* os)
{
    *os << c.what;
}

class StateBlockValues : public testing::TestWithParam<ValueCase>
{};

TEST_P (StateBlockValues, AreReadClampedSnappedOrDefaulted)
{
    VesperProcessor processor;
    // 0.9 puts wall at 90, away from its default of 45 and from every value the table writes, so
    // the three outcomes stay distinct: 45 means reset, 90 means untouched, anything else means
    // read.
    processor.parameters.getParameter ("wall")->setValueNotifyingHost (0.9f);
    processor.parameters.getParameter ("width")->setValueNotifyingHost (0.9f);

    restoreState (processor, stateBlockAround (document (GetParam().body)));

    const auto value = plainValue (processor, GetParam().id);
    EXPECT_TRUE (std::isfinite (value));
    // Far finer than the snapping: 33.33 read without it would miss the expected 33.3 by 0.03.
    EXPECT_NEAR (value, GetParam().expected, 1e-4f) << GetParam().body;
}

// Text that gives no finite number falls back to the default, and a finite one is clamped. So
// 1e999, which overflows a double to infinity, gives 45, while 1e30 gives 100. -1e300 fits a
// double but not a float and must still give 0, so the clamping has to come before any narrowing.
// Of two entries with one id the last wins; the element's name does not matter, but the case of
// the id does.
INSTANTIATE_TEST_SUITE_P (Table, StateBlockValues, testing::Values (ValueCase { "no value", R"(<PARAMS><PARAM id="wall"/></PARAMS>)", "wall", 45.0f }, ValueCase { "above the range", R"(<PARAMS><PARAM id="wall" value="250"/></PARAMS>)", "wall", 100.0f }, ValueCase { "between steps", R"(<PARAMS><PARAM id="wall" value="33.33"/></PARAMS>)", "wall", 33.3f }, ValueCase { "padded", R"(<PARAMS><PARAM id="wall" value=" 12.5 "/></PARAMS>)", "wall", 12.5f }, ValueCase { "nan", R"(<PARAMS><PARAM id="wall" value="nan"/></PARAMS>)", "wall", 45.0f }, ValueCase { "inf", R"(<PARAMS><PARAM id="wall" value="inf"/></PARAMS>)", "wall", 45.0f }, ValueCase { "minus inf", R"(<PARAMS><PARAM id="wall" value="-inf"/></PARAMS>)", "wall", 45.0f }, ValueCase { "not a number", R"(<PARAMS><PARAM id="wall" value="abc"/></PARAMS>)", "wall", 45.0f }, ValueCase { "empty", R"(<PARAMS><PARAM id="wall" value=""/></PARAMS>)", "wall", 45.0f }, ValueCase { "overflowing", R"(<PARAMS><PARAM id="wall" value="1e999"/></PARAMS>)", "wall", 45.0f }, ValueCase { "huge", R"(<PARAMS><PARAM id="wall" value="1e30"/></PARAMS>)", "wall", 100.0f }, ValueCase { "hugely negative", R"(<PARAMS><PARAM id="wall" value="-1e300"/></PARAMS>)", "wall", 0.0f }, ValueCase { "nan on width", R"(<PARAMS><PARAM id="width" value="nan"/></PARAMS>)", "width", 1.0f }, ValueCase { "repeated id", R"(<PARAMS><PARAM id="wall" value="10"/><PARAM id="wall" value="20"/></PARAMS>)", "wall", 20.0f }, ValueCase { "other element name", R"(<PARAMS><OTHER id="wall" value="15"/></PARAMS>)", "wall", 15.0f }, ValueCase { "id case differs", R"(<PARAMS><PARAM id="Wall" value="15"/></PARAMS>)", "wall", 90.0f }));

TEST (StateBlockReading, ForeignRootAndExtraChildrenSurviveTheNextSave)
{
    VesperProcessor processor;

    restoreState (processor, stateBlockAround (document (R"(<SOMETHING><PARAM id="wall" value="12"/><PARAM id="legacy" value="3" note="x"/></SOMETHING>)")));

    EXPECT_FLOAT_EQ (plainValue (processor, "wall"), 12.0f);
    const auto block = saveState (processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "SOMETHING");
    auto* legacy = xml->getChildByAttribute ("id", "legacy");
    ASSERT_NE (legacy, nullptr);
    EXPECT_EQ (legacy->getStringAttribute ("note"), "x");
    // The one extra is "legacy". The wall entry that was in the document is updated or replaced,
    // not listed a second time.
    EXPECT_EQ (xml->getNumChildElements(), numParameters + 1);
}

// A value is legal when it is finite, lies in the range and is left exactly as it is by snapping.
// The comparison has no tolerance, so a value one float step off its grid fails.
bool holdsALegalValue (juce::RangedAudioParameter& parameter, float value)
{
    const auto& range = parameter.getNormalisableRange();
    return std::isfinite (value) && value >= range.start && value <= range.end
           && chainmath::exactlyEqual (value, range.snapToLegalValue (value));
}

// Thousands of damaged copies of real blocks: none may crash, and whatever is taken in is legal.
TEST (StateBlockReading, MutatedBlocksLeaveOnlyLegalValues)
{
    std::mt19937 random (20261231);
    VesperProcessor source;
    std::vector<juce::MemoryBlock> seeds;
    for (int i = 0; i < 4; ++i)
    {
        moveEveryParameter (source, random);
        seeds.push_back (saveState (source));
    }

    // One processor takes all the blocks, so each damaged one meets whatever the blocks before it
    // left behind.
    VesperProcessor processor;
    for (int iteration = 0; iteration < 4000; ++iteration)
    {
        // A copy, so that the damage does not carry over into later iterations; the four seeds
        // take turns.
        auto bytes = seeds[(size_t) iteration % seeds.size()];
        std::vector<char> data (static_cast<const char*> (bytes.getData()),
                                static_cast<const char*> (bytes.getData()) + bytes.getSize());

        const auto mutations = 1 + (int) (random() % 6);
        // From 1 to 6 changes. The second condition is needed because a cut at position 0 leaves
        // nothing, and the remainder by a size of 0 in the next line would be undefined.
        for (int m = 0; m < mutations && ! data.empty(); ++m)
        {
            const auto at = random() % data.size();
            // Flips one bit, cuts the rest off, inserts a random byte or overwrites one with a
            // character from numbers and markup. The string has 23 characters, so the index never
            // reaches its terminating zero; its letters can also spell nan and inf.
            switch (random() % 4)
            {
                case 0: data[at] = (char) (data[at] ^ (1 << (random() % 8))); break;
                case 1: data.resize (at); break;
                case 2: data.insert (data.begin() + (long) at, (char) (random() % 256)); break;
                default: data[at] = "0123456789.-e\"<>/= naif"[random() % 23]; break;
            }
        }

        processor.setStateInformation (data.data(), (int) data.size());

        for (auto* parameter : processor.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
            // Reads the plain value itself, not the parameter's normalised one, whose conversion
            // could hide a value out of range.
            const auto value = processor.parameters.getRawParameterValue (ranged.getParameterID())->load();
            ASSERT_TRUE (holdsALegalValue (ranged, value)) << ranged.getParameterID() << " = " << value << " after iteration " << iteration;
        }
    }
}
} // namespace

namespace
{
/** A block that sets mix to 37 and fills one of the reader's bounds to the brim with what the
    processor keeps but does not read. */
struct BoundCase
{
    const char* name;
    std::string text;
};

// The mix entry shows that a document was really read: a test that finds 37 knows that the restore
// got as far as the parameters.
std::string mixAt37 (const std::string& rootAttributes, const std::string& children)
{
    return "<PARAMS" + rootAttributes + "><PARAM id=\"mix\" value=\"37\"/>" + children + "</PARAMS>";
}

/** mix at 37 and a note on the root that brings the block to exactly that many bytes. */
std::string mixAt37InBytes (size_t blockBytes, const std::string& noteCharacter)
{
    // The size of the block with an empty note, header and closing zero included. What remains is
    // filled with whole characters; if one of two bytes leaves a byte over, a space after the root
    // element takes it. blockBytes must not be below the overhead, as the unsigned subtraction
    // would wrap.
    const auto overhead = stateBlockAround (mixAt37 (" note=\"\"", {})).getSize();
    const auto count = (blockBytes - overhead) / noteCharacter.size();
    return mixAt37 (" note=\"" + testsupport::repeated (noteCharacter, (int) count) + "\"", {})
           + std::string ((blockBytes - overhead) % noteCharacter.size(), ' ');
}

std::vector<BoundCase> casesAtEachBound()
{
    // 1048576 bytes.
    constexpr size_t textBound = 1 << 20;
    std::string attributes;

    // 63 attributes, which with the id make 64 on one element.
    for (int i = 1; i < 64; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";

    // Names count toward the text: PARAMS, PARAM, id, mix, value, 37 and the note's name.
    const auto namedBytes = std::string ("PARAMSPARAMidmixvalue37note").size();

    // The counts include what mixAt37 adds. 1022 elements with the root and the mix entry make
    // 1024, and 31 nested ones inside the root make a depth of 32. The names and values around the
    // note take 27 bytes, so the note fills the other 1048549. In the root_name case the 17 bytes
    // are PARAM, id, mix, value and 37, and the root's name counts once although the closing tag
    // repeats it. The last case uses a character that grows when it is written as a reference.
    return {
        { "elements", mixAt37 ({}, testsupport::repeated ("<x/>", 1022)) },
        { "attributes_of_a_parameter_without_a_value", mixAt37 ({}, "<PARAM id=\"wall\"" + attributes + "/>") },
        { "depth", mixAt37 ({}, testsupport::repeated ("<x>", 31) + testsupport::repeated ("</x>", 31)) },
        { "text", mixAt37 (" note=\"" + std::string (textBound - namedBytes, 'x') + "\"", {}) },
        { "root_name", "<" + std::string (textBound - 17, 'R') + "><PARAM id=\"mix\" value=\"37\"/></" + std::string (textBound - 17, 'R') + ">" },
        { "file_size", mixAt37InBytes (VesperProcessor::maxStateFileBytes, "x") },
        { "file_size_with_letters_beyond_ascii", mixAt37InBytes (VesperProcessor::maxStateFileBytes, "\xc3\xa9") },
        { "file_size_with_quotes_written_out", mixAt37InBytes (VesperProcessor::maxStateFileBytes, ">") },
    };
}

class StateAtABound : public testing::TestWithParam<BoundCase>
{};

// Whatever a restore takes, the processor's own save of it is taken again, as a block and as a
// file, with the same values, however many parameters the save adds or references it spells out.
TEST_P (StateAtABound, SavesWhatItReadsBack)
{
    const auto block = stateBlockAround (GetParam().text);
    VesperProcessor processor;
    // The member function, which reports whether the block was taken, not the helper of the same
    // name used in the tests above.
    ASSERT_TRUE (processor.restoreState (block.getData(), (int) block.getSize()));
    ASSERT_FLOAT_EQ (plainValue (processor, "mix"), 37.0f);

    const auto saved = saveState (processor);
    // The save adds the parameters that the document lacked, so a block already at the limit would
    // outgrow it if everything were kept.
    EXPECT_LE (saved.getSize(), VesperProcessor::maxStateFileBytes);

    const juce::TemporaryFile file;
    ASSERT_TRUE (file.getFile().replaceWithData (saved.getData(), saved.getSize()));
    // Read under the same limit that the save had to meet; a larger file would give no value here.
    const auto fromFile = SafeFile::readRegularFile (file.getFile(), VesperProcessor::maxStateFileBytes);
    ASSERT_TRUE (fromFile.has_value());

    VesperProcessor reopened;
    ASSERT_TRUE (reopened.restoreState (fromFile->getData(), (int) fromFile->getSize()));
    EXPECT_EQ (testsupport::plainValues (reopened), testsupport::plainValues (processor));
    // The second save is identical, so whatever the first one left out, nothing further is lost on
    // the next round.
    EXPECT_EQ (saveState (reopened), saved);
}

// The generator puts the case's name into the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (Cases, StateAtABound, testing::ValuesIn (casesAtEachBound()),
                          [] (const auto& test) { return std::string (test.param.name); });

// One past each bound is still refused: the save makes room by leaving out, not by reading more.
TEST (StateAtABound, OnePastIsRefused)
{
    VesperProcessor processor;

    // 1023 elements with the root and the mix entry make 1025. A note of 2^20 - 26 bytes with the
    // 27 around it makes one byte more than 2^20. The temporary blocks live until the call has
    // returned, so the pointer stays valid throughout.
    for (const auto& text : { mixAt37 ({}, testsupport::repeated ("<x/>", 1023)),
                              mixAt37 (" note=\"" + std::string ((1 << 20) - 26, 'x') + "\"", {}) })
        EXPECT_FALSE (processor.restoreState (stateBlockAround (text).getData(), (int) stateBlockAround (text).getSize()));
}

// What fits is kept as it was: a root of another name and an element the processor does not read.
TEST (StateAtABound, WhatFitsIsKept)
{
    VesperProcessor processor;
    const auto block = stateBlockAround (R"(<OTHER note="n"><PARAM id="mix" value="37"/><x y="z"/></OTHER>)");
    ASSERT_TRUE (processor.restoreState (block.getData(), (int) block.getSize()));

    const auto saved = saveState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OTHER");
    EXPECT_EQ (xml->getStringAttribute ("note"), "n");
    // Neither x nor its attribute means anything to the processor, yet with room to spare the
    // element is written back.
    EXPECT_NE (xml->getChildByName ("x"), nullptr);
}
} // namespace
