#include "core/SafeXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct TextCase
{
    const char* name;
    std::string text;
    bool safe;
};

void PrintTo (const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class XmlTextGuard : public testing::TestWithParam<TextCase>
{};

// UTF-8 is judged strictly, whatever the framework's own check accepts: a lead byte must be
// followed by exactly its continuation bytes, and nothing overlong, surrogate or past U+10FFFF
// passes. A text that ends inside a sequence is refused, since the reader would step past it.
TEST_P (XmlTextGuard, JudgesTheText)
{
    EXPECT_EQ (SafeXml::isSafeToRead (GetParam().text, 16), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    XmlTextGuard,
    testing::Values (TextCase { "plain", "<a x=\"1\"/>", true },
                     TextCase { "every_sequence_length", "<a x=\"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"/>", true },
                     TextCase { "lead_byte_before_lead_byte", "<a x=\"\xcb\xcb\"/>", false },
                     TextCase { "lead_byte_before_ascii", "<a x=\"\xe2\x80\"/>", false },
                     TextCase { "lone_continuation", "<a x=\"\x80\"/>", false },
                     TextCase { "overlong_two_bytes", "<a x=\"\xc0\xbc\"/>", false },
                     TextCase { "overlong_three_bytes", "<a x=\"\xe0\x80\xbc\"/>", false },
                     TextCase { "overlong_four_bytes", "<a x=\"\xf0\x80\x80\xbc\"/>", false },
                     TextCase { "surrogate", "<a x=\"\xed\xa0\x80\"/>", false },
                     TextCase { "past_the_last_code_point", "<a x=\"\xf4\x90\x80\x80\"/>", false },
                     TextCase { "invalid_lead_byte", "<a x=\"\xf8\x88\x80\x80\x80\"/>", false },
                     TextCase { "ends_inside_a_sequence", "<a/>\xf0\x9f\x8e", false },
                     TextCase { "seventeen_tags", std::string (17, '<'), false },
                     TextCase { "instruction_inside_an_element", "<a><?x y?>t</a>", false },
                     TextCase { "instruction_before_the_document", "<?xml version=\"1.0\"?><?note x?><a/>", true }));
} // namespace
