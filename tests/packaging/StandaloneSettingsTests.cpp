#include "packaging/StandaloneSettings.h"
#include "presets/TemporaryHome.h"
#include "support/HostileXml.h"

#include <gtest/gtest.h>

// The check the standalone program runs on its settings file before JUCE reads it, on real files
// in a temporary home: JUCE is left only text that it wrote, or would have written, itself.
namespace
{
juce::File settingsFile() { return StandaloneSettings::options().getDefaultFile(); }

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

void writeText (const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
}

TEST (StandaloneSettings, LeavesTheFileJuceWroteAsItIs)
{
    const TemporaryHome home;
    {
        juce::PropertiesFile written (settingsFile(), StandaloneSettings::options());
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("audioOutputDeviceName", "Keys & <Pads> \xe2\x80\x94");
        written.setValue ("audioSetup", &setup);
        written.setValue ("filterState", "9.VMjLgXoA.");
        ASSERT_TRUE (written.saveIfNeeded());
    }
    const auto before = bytesOf (settingsFile());

    EXPECT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile()));

    EXPECT_EQ (bytesOf (settingsFile()), before);
    EXPECT_FALSE (settingsFile().getSiblingFile ("Vesper.settings.broken").exists());
}

// Sound XML that JUCE's reader may not take as it stands (a comment and CDATA inside the stored
// audio setup, a declaration naming another encoding) is rewritten as JUCE writes the same values.
TEST (StandaloneSettings, RewritesSoundXmlAsJuceWritesTheSameValues)
{
    const TemporaryHome home;
    writeText (settingsFile(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- kept? --><PROPERTIES>"
                               "<VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;ALSA&quot;&gt;&lt;!-- c --&gt;"
                               "&lt;![CDATA[x]]&gt;&lt;/DEVICESETUP&gt;\"/><VALUE name=\"shouldMuteInput\" val=\"1\"/></PROPERTIES>");

    EXPECT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile()));

    juce::PropertiesFile read (settingsFile(), StandaloneSettings::options());
    ASSERT_TRUE (read.isValidFile());
    EXPECT_EQ (read.getValue ("shouldMuteInput"), "1");
    EXPECT_EQ (read.getValue ("audioSetup"), "<DEVICESETUP deviceType=\"ALSA\"/>");
    EXPECT_FALSE (bytesOf (settingsFile()).toString().contains ("<!--"));
}

// JUCE's single-line writer, with which its properties file hands on a stored element, crashed on
// an element that follows text (found by the settings fuzzer). Such text goes; the elements stay.
TEST (StandaloneSettings, DropsTextThatJucesWriterCannotHandOn)
{
    const TemporaryHome home;
    writeText (settingsFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES><VALUE name=\"audioSetup\">"
                               "<DEVICESETUP>text<MIDIINPUT name=\"x\"/></DEVICESETUP></VALUE>"
                               "<VALUE name=\"y\" val=\"&lt;A&gt;t&lt;B/&gt;&lt;/A&gt;\"/></PROPERTIES>");

    EXPECT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile()));

    juce::PropertiesFile read (settingsFile(), StandaloneSettings::options());
    EXPECT_EQ (read.getValue ("audioSetup"), "<DEVICESETUP><MIDIINPUT name=\"x\"/></DEVICESETUP>");
    EXPECT_EQ (read.getValue ("y"), "<A><B/></A>");
}

struct StoredStateCase
{
    const char* name;
    const char* value;
    bool kept;
};

// Named in test output by its name alone: the case's padding bytes are nobody's to print.
void PrintTo (const StoredStateCase& storedCase, std::ostream* out) { *out << storedCase.name; }

class StoredState : public testing::TestWithParam<StoredStateCase>
{};

// JUCE's holder allocates the byte count in front of the stored state before it decodes a
// character: a count past any state (found by the settings fuzzer) or one it reads as negative
// crashed the program at start. Such a file is set aside; a sound count or no state at all stays.
TEST_P (StoredState, IsKeptOnlyWithASoundByteCount)
{
    const TemporaryHome home;
    writeText (settingsFile(), std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"filterState\" val=\"")
                                   + GetParam().value + "\"/></PROPERTIES>\n");

    EXPECT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile()));

    EXPECT_EQ (settingsFile().exists(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P (Cases, StoredState,
                          testing::Values (StoredStateCase { "sound", "4.VMjLgXoA", true },
                                           StoredStateCase { "no_state", "", true },
                                           StoredStateCase { "not_base64", "abc", true },
                                           StoredStateCase { "sixteen_gigabytes", "16955555555.VMjLgXoA", false },
                                           StoredStateCase { "past_the_bound", "1048577.VMjLgXoA", false },
                                           StoredStateCase { "negative", "-1.VMjLgXoA", false },
                                           StoredStateCase { "padded", " 4.VMjLgXoA", false },
                                           StoredStateCase { "no_count", ".VMjLgXoA", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

class HostileStoredValue : public testing::TestWithParam<testsupport::HostileXml>
{};

// Stored as a value, each hostile text is found before JUCE parses the value again, and the file is
// set aside byte for byte.
TEST_P (HostileStoredValue, SetsTheFileAside)
{
    const TemporaryHome home;
    std::string value;
    for (const auto c : GetParam().text)
        value += c == '&' ? "&amp;" : c == '<' ? "&lt;"
                                  : c == '>'   ? "&gt;"
                                  : c == '"'   ? "&quot;"
                                               : std::string (1, c);
    writeText (settingsFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"audioSetup\" val=\""
                                   + value + "\"/></PROPERTIES>\n");
    const auto before = bytesOf (settingsFile());

    EXPECT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile()));

    EXPECT_FALSE (settingsFile().exists());
    EXPECT_EQ (bytesOf (settingsFile().getSiblingFile ("Vesper.settings.broken")), before);
}

INSTANTIATE_TEST_SUITE_P (Cases, HostileStoredValue, testing::ValuesIn (testsupport::hostileXml()),
                          [] (const auto& info) { return std::string (info.param.name); });

// Inputs that once broke the settings fuzzer: set aside, or left as a file JUCE reads.
TEST (StandaloneSettings, OnceBrokenFilesAreSetAsideOrReadable)
{
    for (const auto& input : juce::File (VESPER_SOURCE_DIR "/tests/fuzz/regressions/VesperSettingsFuzzer")
                                 .findChildFiles (juce::File::findFiles, false))
    {
        const TemporaryHome home;
        writeText (settingsFile(), bytesOf (input).toString().toStdString());

        EXPECT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile()));

        if (settingsFile().exists())
            EXPECT_TRUE (juce::PropertiesFile (settingsFile(), StandaloneSettings::options()).isValidFile())
                << input.getFileName();
    }
}
} // namespace
