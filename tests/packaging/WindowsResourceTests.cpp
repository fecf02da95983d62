/*
 * Reads the icon, manifest and version record under the packaging folder and checks them against
 * pictures, fixed values and a generated script. For the icon, readIconDirectory splits the file
 * into entries, each is decoded as PNG or bitmap, and expectSamePixels compares it with the
 * separate PNG of that size. For the version record, writeResourceScript runs JUCE's helper
 * program in a temporary folder, and the script's lines are matched with the pairs from
 * loadVersionRecord. The helpers report failure by an empty result or invalid image, which the
 * tests then assert on.
 */
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

// The Windows resources cannot be built here, so these check what a Windows build takes in: the icon
// file, the manifest, and the resource script JUCE writes from this project's settings.
namespace
{
juce::File packagingFile (const char* relativePath)
{
    return juce::File (VESPER_SOURCE_DIR).getChildFile ("packaging").getChildFile (relativePath);
}

// Puts the value together byte by byte, so neither the machine's byte order nor the alignment of
// the pointer matters.
uint16_t readLE16 (const uint8_t* bytes) { return (uint16_t) (bytes[0] | (bytes[1] << 8)); }
// The upper half is widened before the shift, or a value from 0x8000 up would be shifted into the
// sign bit of an int. The bytes 28 00 00 00 give 40.
uint32_t readLE32 (const uint8_t* bytes) { return (uint32_t) readLE16 (bytes) | ((uint32_t) readLE16 (bytes + 2) << 16); }

// One picture of the icon file. The data is a copy, so entries stay valid after the file's memory
// is gone.
struct IconEntry
{
    int size = 0;
    int bitCount = 0;
    juce::MemoryBlock data;
};

std::vector<IconEntry> readIconDirectory (const juce::MemoryBlock& file)
{
    std::vector<IconEntry> entries;
    const auto* bytes = static_cast<const uint8_t*> (file.getData());
    // An icon file begins with six bytes: a zero, the type 1 for icons and the number of entries,
    // 16 bits each. The size comes first in the condition because the other two read those bytes.
    if (file.getSize() < 6 || readLE16 (bytes) != 0 || readLE16 (bytes + 2) != 1)
        return entries;

    for (int i = 0; i < readLE16 (bytes + 4); ++i)
    {
        // Directory entries are 16 bytes each and follow the header, so the third one starts at
        // byte 6 + 32 = 38.
        const auto* entry = bytes + 6 + 16 * i;
        const auto size = readLE32 (entry + 8), offset = readLE32 (entry + 12);
        if (offset + size > file.getSize())
            return {};

        // Width is stored in one byte, which cannot hold 256; the format writes 0 for it.
        entries.push_back ({ entry[0] == 0 ? 256 : entry[0], readLE16 (entry + 6),
                             juce::MemoryBlock (bytes + offset, size) });
    }
    return entries;
}

/** Decodes a 32-bit icon bitmap: a BITMAPINFOHEADER of twice the height (colour, then mask), rows bottom up. */
juce::Image decodeIconBitmap (const IconEntry& entry)
{
    const auto* bytes = static_cast<const uint8_t*> (entry.data.getData());
    const auto size = entry.size;
    // A 16 pixel entry needs at least 40 + 16 * 16 * 4 = 1064 bytes and a header height of 32. The
    // mask after the colours is neither required nor read. A mismatch returns an invalid image,
    // which expectSamePixels reports.
    if (entry.data.getSize() < 40 + (size_t) (size * size * 4) || readLE32 (bytes) != 40
        || (int) readLE32 (bytes + 4) != size || (int) readLE32 (bytes + 8) != 2 * size || readLE16 (bytes + 14) != 32)
        return {};

    juce::Image image (juce::Image::ARGB, size, size, true);
    const auto* pixels = bytes + 40;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Row 0 of the image is the last one stored: at 16 pixels its first pixel lies 4 * 15
            // * 16 = 960 bytes in.
            const auto* bgra = pixels + 4 * ((size - 1 - y) * size + x);
            // The file stores blue, green, red, alpha, while Colour takes red first.
            image.setPixelAt (x, y, juce::Colour (bgra[2], bgra[1], bgra[0], bgra[3]));
        }
    return image;
}

juce::Image loadIconPicture (int size)
{
    return juce::ImageFileFormat::loadFrom (packagingFile ("icons").getChildFile ("Vesper-" + juce::String (size) + ".png"));
}

void expectSamePixels (const juce::Image& actual, const juce::Image& expected, int size)
{
    // In a helper these assertions leave only the helper, so the calling test goes on to the next
    // size.
    ASSERT_TRUE (actual.isValid()) << size;
    ASSERT_TRUE (expected.isValid()) << size;
    ASSERT_EQ (actual.getWidth(), expected.getWidth()) << size;
    // Collects the largest channel difference, so a wrong icon gives one message instead of one
    // for each pixel.
    int worst = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto a = actual.getPixelAt (x, y), e = expected.getPixelAt (x, y);
            // Transparent pixels carry no colour worth comparing.
            if (a.getAlpha() == 0 && e.getAlpha() == 0)
                continue;
            worst = std::max ({ worst, std::abs (a.getRed() - e.getRed()), std::abs (a.getGreen() - e.getGreen()),
                                std::abs (a.getBlue() - e.getBlue()), std::abs (a.getAlpha() - e.getAlpha()) });
        }
    EXPECT_LE (worst, 1) << "the " << size << " pixel icon differs from its picture";
}

TEST (WindowsIcon, HoldsTheFourSizesAsBitmapsAndOnePng)
{
    juce::MemoryBlock file;
    ASSERT_TRUE (packagingFile ("windows/Vesper.ico").loadFileAsData (file));
    const auto entries = readIconDirectory (file);
    ASSERT_EQ (entries.size(), 4u);

    // The order in the file is checked too, as entry i must have size i.
    const int sizes[] = { 16, 32, 48, 256 };
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        EXPECT_EQ (entry.size, sizes[i]);
        EXPECT_EQ (entry.bitCount, 32) << entry.size;

        const auto isPng = entry.data.getSize() > 8 && std::memcmp (entry.data.getData(), "\x89PNG\r\n\x1a\n", 8) == 0;
        EXPECT_EQ (isPng, entry.size == 256) << entry.size;

        // The decoder follows the content, not the size, so an entry stored in the wrong form is
        // still compared with its picture.
        const auto picture = isPng ? juce::ImageFileFormat::loadFrom (entry.data.getData(), entry.data.getSize())
                                   : decodeIconBitmap (entry);
        expectSamePixels (picture, loadIconPicture (entry.size), entry.size);
    }
}

TEST (WindowsIcon, IsDrawnInTheProductPalette)
{
    // Looks at the PNG picture; the test above ties the icon file to it.
    const auto icon = loadIconPicture (256);
    ASSERT_TRUE (icon.isValid());
    EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners are transparent";

    // Allows 4 steps in each colour channel but demands full opacity. For 0xfff4ecdb a red of 240
    // to 248 passes.
    auto near = [] (juce::Colour actual, juce::uint32 expected) {
        const juce::Colour e (expected);
        return std::abs (actual.getRed() - e.getRed()) <= 4 && std::abs (actual.getGreen() - e.getGreen()) <= 4
               && std::abs (actual.getBlue() - e.getBlue()) <= 4 && actual.getAlpha() == 255;
    };
    // The points are places in the 256 pixel drawing, so moving a shape there means moving its
    // point here.
    EXPECT_TRUE (near (icon.getPixelAt (30, 128), 0xfff4ecdb)) << "paper";
    EXPECT_TRUE (near (icon.getPixelAt (128, 82), 0xffb5462f)) << "the accent star";
    EXPECT_TRUE (near (icon.getPixelAt (128, 185), 0xff2b2620)) << "the ink V";
    EXPECT_TRUE (near (icon.getPixelAt (128, 10), 0xff6f6656)) << "the muted ink rim";
}

TEST (WindowsManifest, RunsAsInvokerWithCommonControlsSix)
{
    const auto manifest = juce::parseXML (packagingFile ("windows/Vesper.manifest"));
    ASSERT_NE (manifest, nullptr);
    EXPECT_EQ (manifest->getTagName(), "assembly");
    EXPECT_EQ (manifest->getStringAttribute ("manifestVersion"), "1.0");

    const auto* level = manifest->getChildByName ("trustInfo")->getChildByName ("security")->getChildByName ("requestedPrivileges")->getChildByName ("requestedExecutionLevel");
    ASSERT_NE (level, nullptr);
    // The program runs with the rights of whoever starts it and Windows shows no elevation prompt.
    EXPECT_EQ (level->getStringAttribute ("level"), "asInvoker");
    EXPECT_EQ (level->getStringAttribute ("uiAccess"), "false");

    const auto* dependencies = manifest->getChildByName ("dependency");
    ASSERT_NE (dependencies, nullptr);
    const auto* identity = dependencies->getChildByName ("dependentAssembly")->getChildByName ("assemblyIdentity");
    ASSERT_NE (identity, nullptr);
    // Windows looks up the assembly by these attributes together; an identity that matches none
    // keeps the program from starting.
    EXPECT_EQ (identity->getStringAttribute ("type"), "win32");
    EXPECT_EQ (identity->getStringAttribute ("name"), "Microsoft.Windows.Common-Controls");
    EXPECT_EQ (identity->getStringAttribute ("version"), "6.0.0.0");
    EXPECT_EQ (identity->getStringAttribute ("publicKeyToken"), "6595b64144ccf1df");
}

/** The values a Windows build's version record must carry, as packaging/windows/VersionRecord.txt lists them. */
juce::StringPairArray loadVersionRecord()
{
    // False makes the keys case-sensitive. The record holds both FILEVERSION and FileVersion with
    // different values, and otherwise one would replace the other.
    juce::StringPairArray values (false);
    juce::StringArray lines;
    lines.addLines (packagingFile ("windows/VersionRecord.txt").loadFileAsString());
    // Splits at the first "=", so a value may contain more of them. Lines without one and lines
    // that begin with "#" are skipped.
    for (auto& line : lines)
        if (line.containsChar ('=') && ! line.startsWithChar ('#'))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
    return values;
}

/** Runs JUCE's own resource-script writer on this project's settings, as a Windows build does, with
    the icon file that build uses. */
juce::String writeResourceScript (const juce::File& folder)
{
    auto info = juce::File (VESPER_JUCE_INFO_FILE).loadFileAsString();
    const auto iconFile = packagingFile ("windows/Vesper.ico").getFullPathName();
    // Inserts the full path straight after the key and its 0x1f character, so the key must have no
    // value yet, or the old one would trail the new path.
    info = info.replace (juce::String ("ICON_FILE") + juce::juce_wchar (0x1f), juce::String ("ICON_FILE") + juce::juce_wchar (0x1f) + iconFile);

    const auto infoFile = folder.getChildFile ("Info.txt"), script = folder.getChildFile ("resources.rc");
    if (! infoFile.replaceWithText (info, false, false, nullptr))
        return {};

    juce::ChildProcess juceaide;
    if (! juceaide.start (juce::StringArray { VESPER_JUCEAIDE, "rcfile", infoFile.getFullPathName(), script.getFullPathName() }))
        return {};
    // The script is complete only once the program has ended, so the wait of up to 30 seconds
    // comes before the read. A script that was never written reads as empty text.
    juceaide.waitForProcessToFinish (30000);
    return script.loadFileAsString();
}

TEST (WindowsVersionRecord, JuceWritesTheListedValuesAndBothIconGroups)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto script = writeResourceScript (folder.getFile());
    // The script is in memory by now. Removing the folder before the first check on it keeps a
    // failed assertion from leaving files behind.
    folder.getFile().deleteRecursively();

    juce::StringArray lines;
    lines.addLines (script);
    lines.trim();
    // Asserted first because an empty script would satisfy the later checks that certain words are
    // absent.
    ASSERT_TRUE (lines.contains ("VS_VERSION_INFO VERSIONINFO")) << script;

    const auto expected = loadVersionRecord();
    ASSERT_EQ (expected["FileVersion"], "1.0.1");

    EXPECT_TRUE (lines.contains ("FILEVERSION  " + expected["FILEVERSION"]));
    // A record without these statements has them at zero.
    EXPECT_EQ (expected["PRODUCTVERSION"], "0,0,0,0");
    // The search is case-sensitive, so the ProductVersion string further down does not count as a
    // PRODUCTVERSION statement.
    for (auto* zeroByDefault : { "PRODUCTVERSION", "FILEFLAGS", "FILEOS", "FILETYPE" })
        EXPECT_FALSE (script.contains (zeroByDefault)) << zeroByDefault;

    EXPECT_TRUE (lines.contains ("BLOCK \"" + expected["StringTable"] + "\""));
    // The script spells the closing null as a backslash and a zero, hence the doubled backslash,
    // and puts two spaces after the comma.
    for (auto* key : { "CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion" })
        EXPECT_TRUE (lines.contains ("VALUE \"" + juce::String (key) + "\",  \"" + expected[key] + "\\0\"")) << key;
    EXPECT_FALSE (script.contains ("LegalCopyright"));

    // Both numbers are read as hexadecimal, but the script writes the first in hexadecimal and the
    // second in decimal: a second value of 04E4 would appear as 1252.
    const auto translation = juce::StringArray::fromTokens (expected["Translation"], ",", {});
    EXPECT_TRUE (lines.contains ("VALUE \"Translation\", 0x" + juce::String::toHexString (translation[0].getHexValue32())
                                 + ", " + juce::String (translation[1].getHexValue32())));

    // JUCE names the icon beside the script, where a Windows build puts it.
    EXPECT_TRUE (lines.contains ("IDI_ICON1 ICON DISCARDABLE \"Vesper.ico\""));
    EXPECT_TRUE (lines.contains ("IDI_ICON2 ICON DISCARDABLE \"Vesper.ico\""));
}
} // namespace
