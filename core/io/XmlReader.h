#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

/** The one reader of XML text that comes from outside: state blocks, preset files and the
    standalone program's settings. It parses with expat, a parser made for untrusted input, and
    builds JUCE's element tree from what expat reports, so JUCE's own reader, which expands
    entities recursively and trusts its input's nesting and encoding, only ever sees text the
    product wrote itself.

    Nothing the product writes needs more than elements, attributes and text, so a document is
    refused outright when it holds a document type declaration (and with it any entity of its
    own, internal, external or parameter), a processing instruction, broken UTF-8, a name of
    anything but ASCII letters, digits and "_-:.", or anything that is not well-formed, or when it
    passes one of the caller's bounds. Only the five
    predefined entities and character references are expanded. */
namespace XmlReader
{
struct Limits
{
    /** The deepest nesting of elements, the root at depth 1. */
    size_t maxDepth = 0;
    /** Elements in the whole document. */
    size_t maxElements = 0;
    /** Attributes on any one element. */
    size_t maxAttributes = 0;
    /** Bytes of element and attribute names, attribute values and text, after expansion, in the
        whole document: nothing the reader keeps in memory escapes it. */
    size_t maxTextBytes = 0;
};

/** Which character references a document may hold. */
enum class References
{
    /** Those XML 1.0 allows. */
    xml,
    /** Those JUCE's writer produces too: it writes every character it stores as a reference, the
        controls other than tab, line feed and carriage return, U+FFFE and U+FFFF included, which
        XML forbids. Such a reference reads as its character; the characters themselves, written
        out, stay refused, and so does a CDATA section (which JUCE never writes) in a text that
        holds such a reference. */
    asJuceWrites
};

/** The document's root element, or null when the text is refused. The text is read as UTF-8
    whatever its declaration says, the encoding the product writes. Whitespace-only text between
    elements is dropped, as JUCE's reader drops it; other text becomes text elements. */
std::unique_ptr<juce::XmlElement> parse (std::string_view text, const Limits& limits,
                                         References references = References::xml);
} // namespace XmlReader
