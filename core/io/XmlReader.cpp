#include "core/io/XmlReader.h"

#include <expat.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace XmlReader
{
namespace
{
/** Names JUCE's reader reads back as it wrote them: it takes ASCII letters, digits and "_-:." for
    certain, anything else only as the C library's locale classifies it. The product writes no other. */
bool isPlainName (const XML_Char* name)
{
    for (auto* c = name; *c != 0; ++c)
    {
        const auto isLetterOrDigit = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');

        if (! isLetterOrDigit && *c != '_' && *c != '-' && *c != ':' && *c != '.')
            return false;
    }

    return true;
}

/** Builds JUCE's tree from expat's events, stopping the parse at the first thing refused. */
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser parserToStop, const Limits& limitsToKeep) : parser (parserToStop),
                                                                        limits (limitsToKeep)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, onStartElement, onEndElement);
        XML_SetCharacterDataHandler (parser, onText);
        XML_SetStartDoctypeDeclHandler (parser, onDoctype);
        XML_SetEntityDeclHandler (parser, onEntityDeclaration);
        XML_SetProcessingInstructionHandler (parser, onProcessingInstruction);
    }

    bool wasRefused() const noexcept { return refused; }
    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

private:
    static TreeBuilder& from (void* userData) { return *static_cast<TreeBuilder*> (userData); }

    static void XMLCALL onStartElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        from (userData).startElement (name, attributes);
    }

    static void XMLCALL onEndElement (void* userData, const XML_Char*) { from (userData).endElement(); }

    static void XMLCALL onText (void* userData, const XML_Char* text, int length)
    {
        from (userData).addText (text, length);
    }

    // A document type declaration is refused as it starts, before expat reads a single entity
    // of its internal subset; an entity declaration would be refused all the same.
    static void XMLCALL onDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        from (userData).refuse();
    }

    static void XMLCALL onEntityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int,
                                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        from (userData).refuse();
    }

    // The product writes none; the XML declaration is no instruction to expat.
    static void XMLCALL onProcessingInstruction (void* userData, const XML_Char*, const XML_Char*)
    {
        from (userData).refuse();
    }

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    /** Whether the text still fits the bound, and nothing was refused before it. */
    bool countText (size_t bytes)
    {
        textBytes += bytes;

        if (textBytes > limits.maxTextBytes)
            refuse();

        return ! refused;
    }

    void startElement (const XML_Char* name, const XML_Char** attributes)
    {
        flushText();

        if (++elements > limits.maxElements || open.size() >= limits.maxDepth || ! isPlainName (name))
            refuse();

        if (refused)
            return;

        auto element = std::make_unique<juce::XmlElement> (identifierFor (name));

        for (size_t i = 0; attributes[i] != nullptr; i += 2)
        {
            const std::string_view value (attributes[i + 1]);

            if (i / 2 >= limits.maxAttributes || ! isPlainName (attributes[i]))
                refuse();

            if (! countText (value.size()))
                return;

            element->setAttribute (identifierFor (attributes[i]), juce::String::fromUTF8 (value.data(), (int) value.size()));
        }

        auto* added = element.get();

        if (open.empty())
            root = std::move (element);
        else
            open.back()->addChildElement (element.release());

        open.push_back (added);
    }

    /** The few names a document repeats are looked up in JUCE's shared pool once per document,
        not once per use. */
    juce::Identifier identifierFor (const XML_Char* name)
    {
        constexpr size_t namesKept = 16;

        for (const auto& [text, identifier] : names)
            if (text == name)
                return identifier;

        juce::Identifier identifier (juce::String::fromUTF8 (name));

        if (names.size() < namesKept)
            names.emplace_back (name, identifier);

        return identifier;
    }

    // Expat may still report the end of an element whose start was refused.
    void endElement()
    {
        if (refused)
            return;

        flushText();
        open.pop_back();
    }

    void addText (const XML_Char* text, int length)
    {
        if (countText ((size_t) length))
            pendingText.append (text, (size_t) length);
    }

    /** Text between two tags becomes one text element unless it is whitespace alone. */
    void flushText()
    {
        const auto hasContent = pendingText.find_first_not_of (" \t\r\n") != std::string::npos;

        if (hasContent && ! open.empty())
            open.back()->addChildElement (juce::XmlElement::createTextElement (
                juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size())));

        pendingText.clear();
    }

    XML_Parser parser;
    const Limits& limits;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    std::string pendingText;
    std::vector<std::pair<std::string, juce::Identifier>> names;
    size_t elements = 0, textBytes = 0;
    bool refused = false;
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};
} // namespace

std::unique_ptr<juce::XmlElement> parse (std::string_view text, const Limits& limits)
{
    if (text.size() > (size_t) INT_MAX)
        return {};

    // The encoding named here overrides any the document declares.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return {};

    TreeBuilder builder (parser.get(), limits);
    const auto status = XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);

    if (status != XML_STATUS_OK || builder.wasRefused())
        return {};

    return builder.takeRoot();
}
} // namespace XmlReader
