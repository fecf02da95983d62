#include "packaging/StandaloneSettings.h"
#include "presets/TemporaryHome.h"
#include "support/HostileXml.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    EXPECT_EQ (read.getValue ("audioSetup"), "<DEVICESETUP deviceType=\"ALSA\">x</DEVICESETUP>");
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
                          [] (const auto& test) { return std::string (test.param.name); });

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
                          [] (const auto& test) { return std::string (test.param.name); });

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
        {
            EXPECT_TRUE (juce::PropertiesFile (settingsFile(), StandaloneSettings::options()).isValidFile())
                << input.getFileName();
        }
    }
}
} // namespace

namespace
{
/** Every value of the file as JUCE's properties file reads it. */
juce::StringPairArray valuesIn (const juce::File& file)
{
    return juce::PropertiesFile (file, StandaloneSettings::options()).getAllProperties();
}

/** Writes the values with JUCE's properties file, as the program stores them. */
void storeWithJuce (const juce::StringPairArray& values)
{
    juce::PropertiesFile written (settingsFile(), StandaloneSettings::options());

    for (const auto& key : values.getAllKeys())
        written.setValue (key, values[key]);

    ASSERT_TRUE (written.saveIfNeeded());
}

/** The check leaves the file in place, and JUCE reads from it what it read before the check. */
void expectReadBackTheSame (const juce::String& context)
{
    const auto before = valuesIn (settingsFile());

    ASSERT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile())) << context;
    ASSERT_TRUE (settingsFile().existsAsFile()) << "set aside: " << context;
    EXPECT_FALSE (settingsFile().getSiblingFile ("Vesper.settings.broken").exists()) << context;
    EXPECT_EQ (valuesIn (settingsFile()), before) << context;
}

struct StoredValueCase
{
    const char* name;
    const char* utf8;
};

class StoredValue : public testing::TestWithParam<StoredValueCase>
{};

// What JUCE's writer stores, characters XML forbids included (which it writes as references XML
// does not allow), the check reads back to the same value and leaves in place.
TEST_P (StoredValue, IsReadBackTheSame)
{
    const TemporaryHome home;
    const auto value = juce::String::fromUTF8 (GetParam().utf8);
    juce::StringPairArray values;
    values.set ("lastStateFile", value);
    storeWithJuce (values);

    expectReadBackTheSame (GetParam().name);
    EXPECT_EQ (valuesIn (settingsFile())["lastStateFile"], value);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, StoredValue,
    testing::Values (StoredValueCase { "control_in_a_file_name", "/home/ada/take\x01"
                                                                 "2.vesper" },
                     StoredValueCase { "escape", "\x1b[1mbold" },
                     StoredValueCase { "non_character", "a\xef\xbf\xbe"
                                                        "b\xef\xbf\xbf" },
                     StoredValueCase { "private_use", "\xef\xa3\xbf\xee\x80\x81\x01" },
                     StoredValueCase { "doctype_after_text", "text <!DOCTYPE x [<!ENTITY a \"b\">]> &a;" },
                     StoredValueCase { "tab_cr_and_accents", "tab\there, cr\rthere, caf\xc3\xa9" }),
    [] (const auto& test) { return std::string (test.param.name); });

// A value that begins like markup is one JUCE's writer parses again whenever it saves the settings,
// so one that the outside reader refuses cannot stay, even where JUCE wrote it as text: JUCE's own
// reader would be handed outside text. The file is set aside, as for any hostile value.
TEST (StandaloneSettings, AValueThatBeginsLikeMarkupButIsNoXmlSetsTheFileAside)
{
    for (const auto* text : { "<not markup", "<= 3", "<a>", "<!DOCTYPE written as text>" })
    {
        SCOPED_TRACE (text);
        const TemporaryHome home;
        juce::StringPairArray values;
        values.set ("note", text);
        storeWithJuce (values);
        const auto before = bytesOf (settingsFile());

        EXPECT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile()));
        EXPECT_FALSE (settingsFile().exists());
        EXPECT_EQ (bytesOf (settingsFile().getSiblingFile ("Vesper.settings.broken")), before);
    }
}

// A stored element's text stays where JUCE's writer can hand it on, and so do characters XML
// forbids inside it.
TEST (StandaloneSettings, StoredElementsKeepTheirTextAndCharacters)
{
    const TemporaryHome home;
    juce::StringPairArray values;
    values.set ("audioSetup", juce::String::fromUTF8 ("<DEVICESETUP audioOutputDeviceName=\"Desk \x1b Out\"/>"));
    values.set ("text", "<a>hello</a>");
    storeWithJuce (values);

    expectReadBackTheSame ("stored elements");
    EXPECT_EQ (valuesIn (settingsFile())["text"], "<a>hello</a>");
}

// A rewrite writes through a hidden temporary file beside the settings; what one killed outright
// left is removed at the next start, and a running program's file is left alone.
TEST (StandaloneSettings, TheLeftoversOfARewriteGo)
{
    const TemporaryHome home;
    writeText (settingsFile(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PROPERTIES><VALUE name=\"x\" val=\"1\"/></PROPERTIES>");
    const auto leftover = settingsFile().getSiblingFile (".vesper-save-999999999-0badf00d");
    const auto running = settingsFile().getSiblingFile (".vesper-save-" + juce::String (::getppid()) + "-0badf00d");
    writeText (leftover, "half");
    writeText (running, "half");

    EXPECT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile()));

    EXPECT_EQ (valuesIn (settingsFile())["x"], "1");
    EXPECT_FALSE (leftover.exists());
    EXPECT_TRUE (running.exists());
    const auto hidden = settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, ".vesper-save-*");
    EXPECT_EQ (hidden.size(), 1) << "the rewrite left its own temporary file";
}

// A file the released program wrote, with values JUCE's writer stores as references XML forbids:
// it loads, unchanged.
TEST (StandaloneSettings, AFileOfTheReleasedProgramLoadsUnchanged)
{
    const TemporaryHome home;
    const juce::File fixture (VESPER_SOURCE_DIR "/tests/packaging/fixtures/released-1.0.1-characters-xml-forbids.settings");
    writeText (settingsFile(), bytesOf (fixture).toString().toStdString());

    expectReadBackTheSame ("released file");
    EXPECT_EQ (bytesOf (settingsFile()), bytesOf (fixture));
    EXPECT_EQ (valuesIn (settingsFile())["lastStateFile"], juce::String::fromUTF8 ("/home/ada/takes/take\x01"
                                                                                   "2.vesper"));
}

/** A random string of Unicode scalar values, heavy in what XML and JUCE's writer treat apart. */
juce::String randomValue (juce::Random& random)
{
    static const char* const pieces[] = { "<", ">", "&", "\"", "'", "<!DOCTYPE", "<a>", "</a>", "<a/>", "<!--", "-->", "<?", "?>",
                                          "<![CDATA[", "]]>", "&amp;", "&#1;", " ", "\t", "\r", "\n", "\x01", "\x1b", "\x1f",
                                          "\x7f", "\xc3\xa9", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xef\xa3\xbf", "\xee\x80\x81",
                                          "\xf0\x9f\x8e\xb8", "\xf4\x8f\xbf\xbf" };
    juce::String value;

    for (int length = random.nextInt (16); --length >= 0;)
    {
        if (random.nextInt (3) == 0)
        {
            auto c = (juce::juce_wchar) (1 + random.nextInt (0x10fffe));
            value += (c >= 0xd800 && c < 0xe000) ? (juce::juce_wchar) 'x' : c;
        }
        else
        {
            value += juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))]);
        }
    }

    return value;
}

// The property behind the cases above: for thousands of random values, stored by JUCE's writer as
// the program stores them, the check reads back what JUCE reads back, the value itself. A value
// that begins like markup is XML to JUCE's writer, which may store it as an element that is no XML
// at all ("<-->" is a name to JUCE), or text the outside reader cannot take for markup: that file
// is left as JUCE reads it or set aside, never anything else.
TEST (StandaloneSettings, EveryValueJuceStoresIsReadBackTheSame)
{
    const TemporaryHome home;
    juce::Random random (1025);
    int storedAsText = 0;

    for (int run = 0; run < 2000 && ! HasFailure(); ++run)
    {
        juce::StringPairArray values;
        values.set ("lastStateFile", "/home/ada/" + randomValue (random));
        values.set ("note", randomValue (random));
        settingsFile().deleteFile();
        settingsFile().getSiblingFile ("Vesper.settings.broken").deleteFile();
        storeWithJuce (values);

        if (juce::parseXML (values["note"]) != nullptr || values["note"].trimStart().startsWithChar ('<'))
        {
            const auto before = valuesIn (settingsFile());
            ASSERT_TRUE (StandaloneSettings::setAsideIfUnsafe (settingsFile()));

            if (settingsFile().existsAsFile())
            {
                EXPECT_EQ (valuesIn (settingsFile()), before) << bytesOf (settingsFile()).toString();
            }

            continue;
        }

        ++storedAsText;
        ASSERT_EQ (valuesIn (settingsFile()), values) << "JUCE itself reads back what it wrote";
        expectReadBackTheSame (bytesOf (settingsFile()).toString());
    }

    EXPECT_GT (storedAsText, 1400);
}
} // namespace
