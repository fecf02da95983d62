#include "core/io/XmlReader.h"
#include "support/HostileXml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/resource.h>

namespace
{
constexpr XmlReader::Limits roomy { 32, 1024, 64, 1 << 20 };

long peakResidentKilobytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class HostileText : public testing::TestWithParam<testsupport::HostileXml>
{};

// Each is refused outright: in no more than a moment, whatever the text asks of an entity
// expander (JUCE's reader took minutes and unbounded memory on some, or overflowed its stack),
// and without the peak memory of the process growing by more than a few times the text.
TEST_P (HostileText, IsRefusedQuicklyAndInLittleMemory)
{
    const auto peakBefore = peakResidentKilobytes();
    const auto started = std::chrono::steady_clock::now();

    EXPECT_EQ (XmlReader::parse (GetParam().text, roomy), nullptr);

    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2));
    EXPECT_LT (peakResidentKilobytes() - peakBefore, 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P (Cases, HostileText, testing::ValuesIn (testsupport::hostileXml()),
                          [] (const auto& test) { return std::string (test.param.name); });

// Everything the product writes, and the rest of what plain XML may hold, is read as JUCE's reader
// reads it: the five predefined entities and character references expanded, comments dropped,
// CDATA as text, whitespace between elements dropped, any declared encoding read as UTF-8.
TEST (XmlReader, ReadsPlainXmlAsJuceDoes)
{
    const auto root = XmlReader::parse ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?> <!-- a > b --><A k=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;\">\n"
                                        "  <B/>\n  <C>x &amp; <![CDATA[<y>]]></C>\n</A>",
                                        roomy);

    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "A");
    EXPECT_EQ (root->getStringAttribute ("k"), "<>&\"'AB");
    EXPECT_EQ (root->getNumChildElements(), 2);
    EXPECT_NE (root->getChildByName ("B"), nullptr);
    ASSERT_NE (root->getChildByName ("C"), nullptr);
    EXPECT_EQ (root->getChildByName ("C")->getAllSubText(), "x & <y>");
}

TEST (XmlReader, WritesBackWhatJuceWrote)
{
    juce::XmlElement original ("PARAMS");
    auto* child = original.createNewChildElement ("PARAM");
    child->setAttribute ("id", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f \xe2\x80\x94 \xf0\x9f\x8e\xb8 <&>\"\t\n"));
    child->setAttribute ("value", 33.3);
    original.createNewChildElement ("EMPTY")->addTextElement ("text");
    const auto text = original.toString();

    const auto root = XmlReader::parse (text.toStdString(), roomy);

    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->toString(), text);
}

struct Utf8Case
{
    const char* name;
    std::string text;
    bool accepted;
};

class Utf8Text : public testing::TestWithParam<Utf8Case>
{};

// UTF-8 is judged strictly: a lead byte must be followed by exactly its continuation bytes, and
// nothing overlong, surrogate or past U+10FFFF passes.
TEST_P (Utf8Text, IsReadOnlyWhenStrictlyValid)
{
    EXPECT_EQ (XmlReader::parse (GetParam().text, roomy) != nullptr, GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, Utf8Text,
    testing::Values (Utf8Case { "every_sequence_length", "<a x=\"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"/>", true },
                     Utf8Case { "lead_byte_before_lead_byte", "<a x=\"\xcb\xcb\"/>", false },
                     Utf8Case { "lead_byte_before_ascii", "<a x=\"\xe2\x80\"/>", false },
                     Utf8Case { "lone_continuation", "<a x=\"\x80\"/>", false },
                     Utf8Case { "overlong_two_bytes", "<a x=\"\xc0\xbc\"/>", false },
                     Utf8Case { "overlong_three_bytes", "<a x=\"\xe0\x80\xbc\"/>", false },
                     Utf8Case { "overlong_four_bytes", "<a x=\"\xf0\x80\x80\xbc\"/>", false },
                     Utf8Case { "surrogate", "<a x=\"\xed\xa0\x80\"/>", false },
                     Utf8Case { "past_the_last_code_point", "<a x=\"\xf4\x90\x80\x80\"/>", false },
                     Utf8Case { "invalid_lead_byte", "<a x=\"\xf8\x88\x80\x80\x80\"/>", false },
                     Utf8Case { "ends_inside_a_sequence", "<a/>\xf0\x9f\x8e", false },
                     Utf8Case { "character_reference_to_a_surrogate", "<a x=\"&#xD800;\"/>", false },
                     Utf8Case { "character_reference_to_a_control", "<a x=\"&#1;\"/>", false },
                     Utf8Case { "letters_beyond_ascii_in_values", "<a x=\"\xd0\x90\">\xd0\x90</a>", true },
                     // JUCE's reader could not read such names back once written.
                     Utf8Case { "letter_beyond_ascii_in_an_element_name", "<a\xd0\x90/>", false },
                     Utf8Case { "letter_beyond_ascii_in_an_attribute_name", "<a x\xd0\x90=\"1\"/>", false }),
    [] (const auto& test) { return std::string (test.param.name); });

struct LimitCase
{
    const char* name;
    std::string atTheBound, pastTheBound;
};

class ReaderLimits : public testing::TestWithParam<LimitCase>
{};

constexpr XmlReader::Limits tight { 3, 4, 2, 8 };

TEST_P (ReaderLimits, HoldAtTheBoundAndRefuseOnePast)
{
    EXPECT_NE (XmlReader::parse (GetParam().atTheBound, tight), nullptr);
    EXPECT_EQ (XmlReader::parse (GetParam().pastTheBound, tight), nullptr);
}

// Names count with the text: a block of one huge element name would otherwise stay in memory.
INSTANTIATE_TEST_SUITE_P (
    EachBound, ReaderLimits,
    testing::Values (LimitCase { "depth", "<a><b><c/></b></a>", "<a><b><c><d/></c></b></a>" },
                     LimitCase { "elements", "<a><b/><b/><b/></a>", "<a><b/><b/><b/><b/></a>" },
                     LimitCase { "attributes", "<a x=\"1\" y=\"2\"/>", "<a x=\"1\" y=\"2\" z=\"3\"/>" },
                     LimitCase { "attribute_text", "<a x=\"123456\"/>", "<a x=\"1234567\"/>" },
                     LimitCase { "text", "<a>123<b/>456</a>", "<a>123<b/>4567</a>" },
                     LimitCase { "expanded_text", "<a x=\"&amp;&amp;&amp;&amp;&amp;&amp;\"/>", "<a x=\"&amp;&amp;&amp;&amp;&amp;&amp;&amp;\"/>" },
                     LimitCase { "element_name", "<abcdefgh/>", "<abcdefghi/>" },
                     LimitCase { "attribute_name", "<a bcdefgh=\"\"/>", "<a bcdefghi=\"\"/>" },
                     LimitCase { "closing_tag_not_counted_twice", "<abcd>1234</abcd>", "<abcd>12345</abcd>" }),
    [] (const auto& test) { return std::string (test.param.name); });

// A character XML forbids, written by JUCE as a reference, reads as that character where JUCE's
// references are allowed, and nowhere else; nothing else changes meaning.
struct ReferenceCase
{
    const char* name;
    std::string text;
    const char* expectedUtf8; // null: refused
};

class JuceReferences : public testing::TestWithParam<ReferenceCase>
{};

TEST_P (JuceReferences, ReadAsTheirCharacters)
{
    const auto root = XmlReader::parse (GetParam().text, roomy, XmlReader::References::asJuceWrites);

    if (GetParam().expectedUtf8 == nullptr)
    {
        EXPECT_EQ (root, nullptr);
        return;
    }

    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("x").toStdString(), GetParam().expectedUtf8);
    EXPECT_EQ (root->getAllSubText().toStdString(), GetParam().expectedUtf8);
    EXPECT_EQ (XmlReader::parse (GetParam().text, roomy), nullptr) << "plain XML takes no such reference";
}

INSTANTIATE_TEST_SUITE_P (
    Cases, JuceReferences,
    testing::Values (ReferenceCase { "control", "<a x=\"&#1;\">&#1;</a>", "\x01" },
                     ReferenceCase { "escape_and_unit_separator", "<a x=\"&#27;b&#31;\">&#27;b&#31;</a>", "\x1b"
                                                                                                          "b\x1f" },
                     ReferenceCase { "hexadecimal", "<a x=\"&#x1b;\">&#x1B;</a>", "\x1b" },
                     ReferenceCase { "non_characters", "<a x=\"&#65534;&#65535;\">&#65534;&#65535;</a>", "\xef\xbf\xbe\xef\xbf\xbf" },
                     // The marking's own characters, in the text beside a marked reference, stay themselves.
                     ReferenceCase { "private_use_beside_a_control", "<a x=\"&#63743;&#57345;&#1;\xef\xa3\xbf\xee\x80\x81\">&#63743;&#57345;&#1;\xef\xa3\xbf\xee\x80\x81</a>",
                                     "\xef\xa3\xbf\xee\x80\x81\x01\xef\xa3\xbf\xee\x80\x81" },
                     ReferenceCase { "control_written_out", "<a x=\"\x01\">\x01</a>", nullptr },
                     ReferenceCase { "zero", "<a x=\"&#0;\">&#0;</a>", nullptr },
                     ReferenceCase { "surrogate", "<a x=\"&#xD800;\">&#xD800;</a>", nullptr },
                     ReferenceCase { "past_the_last_code_point", "<a x=\"&#1114112;\">&#1114112;</a>", nullptr },
                     ReferenceCase { "inside_cdata", "<a x=\"&#1;\"><![CDATA[&#1;]]></a>", nullptr },
                     ReferenceCase { "in_a_name", "<a x&#1;=\"\"/>", nullptr }),
    [] (const auto& test) { return std::string (test.param.name); });

// Whatever string JUCE's writer is given, in an attribute or as text, reads back the same.
TEST (JuceReferences, EveryStringJuceWritesReadsBack)
{
    juce::Random random (25);
    const juce::juce_wchar special[] = { 1, 8, 9, 10, 13, 27, 31, '<', '>', '&', '"', '\'', 0x7f, 0xe000, 0xe001, 0xe0fe,
                                         0xf8ff, 0xfffd, 0xfffe, 0xffff, 0x1f3b8, 0x10ffff };

    for (int run = 0; run < 3000; ++run)
    {
        juce::String value;

        for (int length = random.nextInt (24); --length >= 0;)
            value += random.nextBool() ? special[random.nextInt ((int) std::size (special))]
                                       : (juce::juce_wchar) (1 + random.nextInt (0xd7ff));

        juce::XmlElement written ("a");
        written.setAttribute ("x", value);
        written.addTextElement (value);
        const auto root = XmlReader::parse (written.toString().toStdString(), roomy, XmlReader::References::asJuceWrites);

        ASSERT_NE (root, nullptr) << written.toString();
        EXPECT_EQ (root->getStringAttribute ("x"), value);

        // XML reads a carriage return in text as a line feed; JUCE writes one in a value as a reference.
        if (value.containsNonWhitespaceChars() && ! value.containsChar ('\r'))
        {
            EXPECT_EQ (root->getAllSubText(), value);
        }
    }
}
} // namespace
