#include "packaging/StandaloneSettings.h"

#include "core/io/SafeFile.h"
#include "core/io/XmlReader.h"

#include <optional>
#include <string_view>

namespace StandaloneSettings
{
namespace
{
/** A few keys, the audio setup and the plug-in state as text: some kilobytes. */
constexpr size_t maxSettingsBytes = 1 << 20;

/** The audio setup holds a handful of elements, a few more with MIDI inputs; the bounds leave
    ample room. */
constexpr XmlReader::Limits settingsLimits { /* depth */ 32, /* elements */ 2048, /* attributes */ 64,
                                             /* text bytes */ maxSettingsBytes };

/** What JUCE reads as text: the bytes up to the first zero byte. */
std::string_view textOf (const juce::MemoryBlock& bytes)
{
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return text.substr (0, text.find ('\0'));
}

/** JUCE parses every stored value as XML again (to save it, and the holder to read the audio
    setup back). Its reader takes a value for XML when, after white space, it starts with markup
    and gives up on any other at its first character, a document type declaration inside the text
    included. */
bool readsAsXml (const juce::String& value)
{
    return value.trimStart().startsWithChar ('<');
}

/** The settings JUCE writes hold no text outside attributes, and JUCE's single-line writer, with
    which it hands a stored element on, fails on an element that follows text: such text goes, and
    all text of the properties and their values. Text alone in a stored element is a value JUCE
    hands on as it is. */
void removeText (juce::XmlElement& element, bool all)
{
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();

        if (child->isTextElement() && (all || (next != nullptr && ! next->isTextElement())))
            element.removeChildElement (child, true);
        else if (! child->isTextElement())
            removeText (*child, false);

        child = next;
    }
}

void removeText (juce::XmlElement& properties)
{
    removeText (properties, true);

    for (auto* value : properties.getChildIterator())
        removeText (*value, true);
}

/** Each value that JUCE would read as XML, parsed and written back as JUCE writes it; false when
    the reader refuses one. JUCE's writer parses every value again when it saves, so such a value
    cannot stay: it would hand outside text to JUCE's reader. */
bool rewriteXmlValues (juce::XmlElement& properties)
{
    for (auto* value : properties.getChildWithTagNameIterator ("VALUE"))
    {
        const auto text = value->getStringAttribute ("val");

        if (! readsAsXml (text))
            continue;

        const auto xml = XmlReader::parse (text.toStdString(), settingsLimits, XmlReader::References::asJuceWrites);

        if (xml == nullptr)
            return false;

        removeText (*xml, false);
        value->setAttribute ("val", xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    }

    return true;
}

/** The holder decodes the plug-in state from JUCE's base64 form, "<byte count>.<characters>",
    allocating the count before it reads a character: a count that is not a plain number within
    the file's own bound would crash the program at every start. Without a full stop nothing is
    decoded. */
bool isSoundStoredState (const juce::String& value)
{
    if (! value.containsChar ('.'))
        return true;

    const auto count = value.upToFirstOccurrenceOf (".", false, false);
    return count.isNotEmpty() && count.length() <= 7 && count.containsOnly ("0123456789")
           && (size_t) count.getIntValue() <= maxSettingsBytes;
}

/** A value as JUCE's properties file reads it: an element stored inside it, or its text. */
juce::String storedValue (const juce::XmlElement& value)
{
    if (const auto* element = value.getFirstChildElement())
        return element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    return value.getStringAttribute ("val");
}

bool storedStateIsSound (const juce::XmlElement& properties)
{
    for (auto* value : properties.getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState" && ! isSoundStoredState (storedValue (*value)))
            return false;

    return true;
}

/** The text JUCE's properties file would write for the settings in this text, when it is a
    properties document that the outside reader accepts; nothing otherwise. JUCE falls back to its
    binary format for a file that is not XML; the program only ever writes XML, so anything else
    gives nothing too. */
std::optional<juce::String> canonicalText (std::string_view text)
{
    const auto document = XmlReader::parse (text, settingsLimits, XmlReader::References::asJuceWrites);

    if (document == nullptr || ! document->hasTagName ("PROPERTIES") || ! rewriteXmlValues (*document))
        return {};

    removeText (*document);

    if (! storedStateIsSound (*document))
        return {};

    return document->toString();
}

/** Whether JUCE may read the file once it holds the canonical text of what it holds now: it is
    left as it is when that is what it holds already, and rewritten otherwise. */
bool leaveCanonicalText (const juce::File& file)
{
    const auto bytes = SafeFile::readRegularFile (file, maxSettingsBytes);

    if (! bytes)
        return false;

    const auto text = textOf (*bytes);
    const auto canonical = canonicalText (text);

    if (! canonical)
        return false;

    const std::string_view canonicalBytes (canonical->toRawUTF8(), canonical->getNumBytesAsUTF8());
    return text == canonicalBytes || SafeFile::replaceChecked (file, canonicalBytes.data(), canonicalBytes.size()).error == 0;
}

juce::File placeAside (const juce::File& file)
{
    const auto name = file.getFileName() + ".broken";
    auto aside = file.getSiblingFile (name);

    for (int n = 2; aside.exists() || aside.isSymbolicLink(); ++n)
        aside = file.getSiblingFile (name + "-" + juce::String (n));

    return aside;
}
} // namespace

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = JucePlugin_Name;
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    o.folderName = "~/.config";
#else
    o.folderName = "";
#endif
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

bool setAsideIfUnsafe (const juce::File& settingsFile)
{
    // A rewrite that never ended (the program killed outright) left its temporary file.
    SafeFile::removeLeftovers (settingsFile.getParentDirectory());

    if (! settingsFile.exists() || leaveCanonicalText (settingsFile))
        return true;

    return settingsFile.moveFileTo (placeAside (settingsFile));
}
} // namespace StandaloneSettings
