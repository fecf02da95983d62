#include "packaging/StandaloneSettings.h"

#include "core/SafeFile.h"
#include "core/SafeXml.h"

#include <string_view>

namespace StandaloneSettings
{
namespace
{
/** A few keys, the audio setup and the plug-in state as text: some kilobytes. */
constexpr size_t maxSettingsBytes = 1 << 20;

/** The audio setup holds a handful of elements, a few more with MIDI inputs; the bound
    leaves ample room and still keeps JUCE's recursive reader shallow on a 1 MiB stack. */
constexpr size_t maxSettingsTags = 2048;

/** What JUCE reads as text: the bytes up to the first zero byte. */
std::string_view textOf (const juce::MemoryBlock& bytes)
{
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return text.substr (0, text.find ('\0'));
}

/** A value that the holder reads back as XML (the audio setup) is stored as text that
    starts with a tag; it meets JUCE's XML reader again and is checked the same way. */
bool valuesAreSafe (const juce::XmlElement& properties)
{
    for (auto* value : properties.getChildWithTagNameIterator ("VALUE"))
    {
        const auto text = value->getStringAttribute ("val");

        if (text.trimStart().startsWithChar ('<') && ! SafeXml::isSafeToRead (text.toStdString(), maxSettingsTags))
            return false;
    }

    return true;
}

bool isSafeToRead (const juce::File& file)
{
    const auto bytes = SafeFile::readRegularFile (file, maxSettingsBytes);

    if (! bytes)
        return false;

    const auto text = textOf (*bytes);

    if (! SafeXml::isSafeToRead (text, maxSettingsTags))
        return false;

    // JUCE falls back to its binary format for a file that is not XML; the program only
    // ever writes XML, so anything else is set aside too.
    const auto document = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    return document != nullptr && document->hasTagName ("PROPERTIES") && valuesAreSafe (*document);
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
    if (! settingsFile.exists() || isSafeToRead (settingsFile))
        return true;

    return settingsFile.moveFileTo (placeAside (settingsFile));
}
} // namespace StandaloneSettings
