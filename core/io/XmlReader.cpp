#include "core/io/XmlReader.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <optional>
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

/** Expat refuses a reference to a character that XML forbids before any handler sees it. So
    before expat reads a text JUCE wrote, each such reference becomes a marker (a private-use
    character) and a stand-in for its character, and a marker already in the text is doubled;
    the tree builder undoes both in the values and the text it keeps. */
constexpr juce::uint32 marker = 0xF8FF;
constexpr std::string_view markerUtf8 = "\xef\xa3\xbf";
constexpr juce::uint32 standInBase = 0xE000;

bool isForbiddenButWrittenByJuce (juce::uint64 c)
{
    return (c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    char bytes[4] {};
    const auto length = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor ((juce::juce_wchar) c);
    juce::CharPointer_UTF8 (bytes).write ((juce::juce_wchar) c);
    out.append (bytes, length);
}

/** The value and the length of the character reference ("&#65;", "&#x41;") at the start of the
    text, or nothing when it does not start with one. */
std::optional<std::pair<juce::uint64, size_t>> referenceAt (std::string_view text)
{
    if (text.size() < 4 || text[0] != '&' || text[1] != '#')
        return {};

    const auto hex = text[2] == 'x';
    juce::uint64 value = 0;
    size_t i = hex ? 3 : 2;

    for (; i < text.size() && text[i] != ';'; ++i)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i]);

        if (digit < 0 || (! hex && digit > 9) || value > 0x10FFFF)
            return {};

        value = value * (hex ? 16 : 10) + (juce::uint64) digit;
    }

    if (i >= text.size() || i == (hex ? 3u : 2u))
        return {};

    return std::pair { value, i + 1 };
}

std::string withForbiddenReferencesMarked (std::string_view text)
{
    std::string marked;
    marked.reserve (text.size());

    for (size_t i = 0; i < text.size();)
    {
        const auto reference = text[i] == '&' ? referenceAt (text.substr (i)) : std::nullopt;

        if (text.substr (i, markerUtf8.size()) == markerUtf8)
        {
            marked.append (markerUtf8).append (markerUtf8);
            i += markerUtf8.size();
        }
        else if (reference && (reference->first == marker || isForbiddenButWrittenByJuce (reference->first)))
        {
            marked.append (markerUtf8);
            appendUtf8 (marked, reference->first == marker ? marker : standInBase + (juce::uint32) (reference->first & 0xff));
            i += reference->second;
        }
        else
        {
            marked += text[i++];
        }
    }

    return marked;
}

/** The character a marker's follower stands for; nothing when the marking could not have left it. */
std::optional<juce::uint32> characterStoodInFor (std::string_view follower)
{
    if (follower == markerUtf8)
        return marker;

    if (follower.size() != markerUtf8.size())
        return {};

    const auto c = (juce::uint32) juce::CharPointer_UTF8 (follower.data()).getAndAdvance();

    if (c < standInBase || c > standInBase + 0xff)
        return {};

    const auto original = c - standInBase < 0x20 ? c - standInBase : 0xFF00 + (c - standInBase);
    return isForbiddenButWrittenByJuce (original) ? std::optional (original) : std::nullopt;
}

/** The text with the marks undone, or nothing when it holds a marker the marking never leaves. */
std::optional<std::string> withoutMarks (std::string_view text)
{
    if (text.find (markerUtf8) == std::string_view::npos)
        return std::string (text);

    std::string plain;

    for (size_t i = 0; i < text.size();)
    {
        if (text.substr (i, markerUtf8.size()) != markerUtf8)
        {
            plain += text[i++];
            continue;
        }

        const auto original = characterStoodInFor (text.substr (i + markerUtf8.size(), markerUtf8.size()));

        if (! original)
            return {};

        appendUtf8 (plain, *original);
        i += 2 * markerUtf8.size();
    }

    return plain;
}

/** Builds JUCE's tree from expat's events, stopping the parse at the first thing refused. */
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser parserToStop, const Limits& limitsToKeep, bool textIsMarked)
        : parser (parserToStop),
          limits (limitsToKeep),
          marked (textIsMarked)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, onStartElement, onEndElement);
        XML_SetCharacterDataHandler (parser, onText);
        XML_SetStartDoctypeDeclHandler (parser, onDoctype);
        XML_SetEntityDeclHandler (parser, onEntityDeclaration);
        XML_SetProcessingInstructionHandler (parser, onProcessingInstruction);

        // Inside a CDATA section a reference is text, which the marking would change.
        if (marked)
            XML_SetStartCdataSectionHandler (parser, onCdata);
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

    static void XMLCALL onCdata (void* userData) { from (userData).refuse(); }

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

    /** The text as the tree keeps it, counted; nothing when it is refused. */
    std::optional<std::string> keptText (std::string_view text)
    {
        auto kept = marked ? withoutMarks (text) : std::optional<std::string> (text);

        if (! kept)
            refuse();

        if (refused || ! countText (kept->size()))
            return {};

        return kept;
    }

    /** Whether the name is one the reader takes, counted. */
    bool keptName (const XML_Char* name) { return isPlainName (name) && countText (std::strlen (name)); }

    void startElement (const XML_Char* name, const XML_Char** attributes)
    {
        flushText();

        if (++elements > limits.maxElements || open.size() >= limits.maxDepth || ! keptName (name))
            refuse();

        if (refused)
            return;

        auto element = std::make_unique<juce::XmlElement> (identifierFor (name));

        for (size_t i = 0; attributes[i] != nullptr; i += 2)
        {
            if (i / 2 >= limits.maxAttributes || ! keptName (attributes[i]))
                refuse();

            const auto value = keptText (attributes[i + 1]);

            if (! value)
                return;

            element->setAttribute (identifierFor (attributes[i]), juce::String::fromUTF8 (value->data(), (int) value->size()));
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

    // Marked text is counted once it is whole, as the tree keeps it; until then the marks at
    // most double it.
    void addText (const XML_Char* text, int length)
    {
        if (marked ? pendingText.size() + (size_t) length > 2 * limits.maxTextBytes : ! countText ((size_t) length))
            refuse();

        if (! refused)
            pendingText.append (text, (size_t) length);
    }

    /** Text between two tags becomes one text element unless it is whitespace alone. */
    void flushText()
    {
        const auto text = marked ? keptText (pendingText) : std::optional<std::string> (std::move (pendingText));
        pendingText.clear();

        if (text && ! open.empty() && text->find_first_not_of (" \t\r\n") != std::string::npos)
            open.back()->addChildElement (juce::XmlElement::createTextElement (
                juce::String::fromUTF8 (text->data(), (int) text->size())));
    }

    XML_Parser parser;
    const Limits& limits;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    std::string pendingText;
    std::vector<std::pair<std::string, juce::Identifier>> names;
    size_t elements = 0, textBytes = 0;
    const bool marked;
    bool refused = false;
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};
} // namespace

std::unique_ptr<juce::XmlElement> parse (std::string_view text, const Limits& limits, References references)
{
    if (text.size() > (size_t) INT_MAX)
        return {};

    // The encoding named here overrides any the document declares.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return {};

    // A text that needs no marking is read as plain XML, CDATA and all.
    const auto markedText = references == References::asJuceWrites ? withForbiddenReferencesMarked (text) : std::string();
    const auto marked = references == References::asJuceWrites && markedText != text;
    TreeBuilder builder (parser.get(), limits, marked);

    if (marked)
        text = markedText;

    if (text.size() > (size_t) INT_MAX)
        return {};

    const auto status = XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);

    if (status != XML_STATUS_OK || builder.wasRefused())
        return {};

    return builder.takeRoot();
}
} // namespace XmlReader
