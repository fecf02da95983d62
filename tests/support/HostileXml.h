#pragma once

#include <ostream>
#include <string>
#include <vector>

/** XML texts that a hostile preset, state block or settings value may carry, each of which the
    product must refuse quickly and in little memory. Every one would set wall to 12 and tone to 7
    if it were applied, so a test sees at once whether anything of it got through. */
namespace testsupport
{
struct HostileXml
{
    const char* name;
    std::string text;
};

/** Named in test output by its name alone, not by the bytes of the record. */
inline void PrintTo (const HostileXml& hostile, std::ostream* out) { *out << hostile.name; }

inline std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

/** The parameters, with wall's value standing for whatever entity reference the case uses. */
inline std::string paramsUsing (const std::string& wallValue)
{
    return "<PARAMS><PARAM id=\"wall\" value=\"" + wallValue + "\"/><PARAM id=\"tone\" value=\"7\"/></PARAMS>";
}

inline std::string withDoctype (const std::string& subset, const std::string& wallValue)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!DOCTYPE PARAMS [" + subset + "]>" + paramsUsing (wallValue);
}

inline std::vector<HostileXml> hostileXml()
{
    const auto declaration = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
    std::string laughs = "<!ENTITY l0 \"12\">";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + std::to_string (i) + " \"" + repeated ("&l" + std::to_string (i - 1) + ";", 10) + "\">";

    return {
        { "self_reference", withDoctype ("<!ENTITY a \"&a;\">", "&a;") },
        { "mutual_reference", withDoctype ("<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">", "&a;") },
        { "undefined_reference_in_entity", withDoctype ("<!ENTITY a \"&xa;\">", "&a;") },
        { "undefined_reference", declaration + paramsUsing ("&xa;") },
        { "one_large_entity_used_often", withDoctype ("<!ENTITY a \"" + std::string (30000, '1') + "\">", repeated ("&a;", 10000)) },
        { "nested_amplification", withDoctype (laughs, "&l9;") },
        { "external_entity", withDoctype ("<!ENTITY a SYSTEM \"file:///etc/passwd\">", "&a;") },
        { "external_entity_public", withDoctype ("<!ENTITY a PUBLIC \"-//x//y\" \"file:///dev/zero\">", "&a;") },
        { "parameter_entity", withDoctype ("<!ENTITY % p \"<!ENTITY a '12'>\"> %p;", "&a;") },
        { "external_parameter_entity", withDoctype ("<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;", "12") },
        { "external_subset", declaration + "<!DOCTYPE PARAMS SYSTEM \"file:///dev/zero\">" + paramsUsing ("12") },
        { "doctype_without_entities", declaration + "<!DOCTYPE PARAMS>" + paramsUsing ("12") },
        { "doctype_with_attribute_defaults", withDoctype ("<!ATTLIST PARAM value CDATA \"12\">", "12") },
        { "deep_nesting", declaration + "<PARAMS><PARAM id=\"wall\" value=\"12\"/><PARAM id=\"tone\" value=\"7\"/>"
                              + repeated ("<a x=\"/>\">", 200000) + repeated ("</a>", 200000) + "</PARAMS>" },
        { "instruction_inside_an_element", declaration + "<PARAMS><?x y?><PARAM id=\"wall\" value=\"12\"/><PARAM id=\"tone\" value=\"7\"/></PARAMS>" },
        { "instruction_before_the_document", declaration + "<?note x?>" + paramsUsing ("12") },
        { "broken_utf8", declaration + "<PARAMS><PARAM id=\"wall\" value=\"12\" note=\"\xe2\x80\"/><PARAM id=\"tone\" value=\"7\"/></PARAMS>" },
        { "text_ends_inside_a_sequence", declaration + paramsUsing ("12") + "\xf0\x9f\x8e" },
        { "repeated_attribute", declaration + "<PARAMS><PARAM id=\"wall\" value=\"3\" value=\"12\"/><PARAM id=\"tone\" value=\"7\"/></PARAMS>" },
        { "huge_element_name", declaration + "<PARAMS><PARAM id=\"wall\" value=\"12\"/><PARAM id=\"tone\" value=\"7\"/><" + std::string (4 << 20, 'n') + "/></PARAMS>" },
        { "huge_attribute_name", declaration + "<PARAMS><PARAM id=\"wall\" value=\"12\"/><PARAM id=\"tone\" value=\"7\" " + std::string (4 << 20, 'n') + "=\"1\"/></PARAMS>" },
        { "unclosed", declaration + "<PARAMS><PARAM id=\"wall\" value=\"12\"/><PARAM id=\"tone\" value=\"7\"/>" },
    };
}
} // namespace testsupport
