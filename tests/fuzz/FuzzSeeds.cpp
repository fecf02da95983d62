#include "packaging/StandaloneSettings.h"
#include "presets/PresetLibrary.h"
#include "reliability/ParameterChecks.h"
#include "support/ProcessorHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <iostream>

// Writes the seed corpora and dictionaries of the fuzz targets, made by the product itself or from
// what it writes: <out>/state and <out>/preset hold state blocks (a preset file is exactly one), some
// around texts with every construct XML allows; <out>/settings holds the program's settings file and
// hostile variants of it; <out>/cabinet holds WAV files in the encodings the cabinet loader accepts,
// some with metadata chunks.
namespace
{
void writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
}

juce::MemoryBlock stateBlockAround (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

std::vector<std::pair<juce::String, juce::MemoryBlock>> makeStates()
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> states;
    VesperProcessor processor;
    states.emplace_back ("fresh", testsupport::saveState (processor));

    for (int program = 0; program < (int) getFactoryPrograms().size(); ++program)
    {
        processor.loadFactoryProgram (program);
        states.emplace_back ("program-" + juce::String (program), testsupport::saveState (processor));
    }

    juce::Random random (2024);
    for (int walk = 0; walk < 4; ++walk)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        states.emplace_back ("random-" + juce::String (walk), testsupport::saveState (processor));
    }

    states.emplace_back ("partial", stateBlockAround (
                                        "<PARAMS><PARAM id=\"wall\" value=\"80\"/><PARAM id=\"tone\"/></PARAMS>"));
    states.emplace_back ("foreign-root", stateBlockAround (
                                             "<OTHER><PARAM id=\"delayOn\" value=\"0\"/><X id=\"unknown\" value=\"3\" note=\"kept\"/></OTHER>"));

    return states;
}

/** State texts with every construct XML allows, those the reader refuses included: document type
    declarations with internal, external, parameter and unparsed entities, the other declarations,
    references of every kind, CDATA, comments, instructions and another declared encoding. */
std::vector<std::pair<juce::String, std::string>> xmlConstructs()
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?> ";
    const std::string params = "<PARAMS><PARAM id=\"wall\" value=\"&a;\"/><PARAM id=\"tone\" value=\"7\"/></PARAMS>";
    const auto withSubset = [&] (const std::string& subset) { return declaration + "<!DOCTYPE PARAMS [" + subset + "]>" + params; };

    return {
        { "internal-entity", withSubset ("<!ENTITY a \"12\">") },
        { "entity-chain", withSubset ("<!ENTITY b \"1\"><!ENTITY a \"&b;&b;\">") },
        { "self-referring-entity", withSubset ("<!ENTITY a \"&a;\">") },
        { "external-entity", withSubset ("<!ENTITY a SYSTEM \"file:///etc/hostname\">") },
        { "public-entity", withSubset ("<!ENTITY a PUBLIC \"-//Torvik//Params//EN\" \"params.dtd\">") },
        { "parameter-entity", withSubset ("<!ENTITY % p \"<!ENTITY a '12'>\">%p;") },
        { "unparsed-entity", withSubset ("<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n><!ENTITY a \"12\">") },
        { "declarations", withSubset ("<!ELEMENT PARAMS ANY><!ATTLIST PARAM value CDATA \"12\"><!-- c --><?pi x?><!ENTITY a \"12\">") },
        { "external-subset", declaration + "<!DOCTYPE PARAMS PUBLIC \"-//Torvik//Params//EN\" \"params.dtd\">" + params },
        { "empty-doctype", declaration + "<!DOCTYPE PARAMS>" + params },
        { "references", declaration + "<PARAMS><PARAM id=\"w&#x61;ll\" value=\"&#49;2\" note=\"&lt;&gt;&amp;&quot;&apos;\"/></PARAMS>" },
        { "cdata-comments-instructions", declaration + "<?note x?><!-- c --><PARAMS><![CDATA[<x>]]><PARAM id=\"wall\" value=\"12\"/><?pi y?></PARAMS><!-- end -->" },
        { "other-encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PARAMS><PARAM id=\"wall\" value=\"12\" note=\"\xe9\"/></PARAMS>" },
    };
}

/** The program's settings file as JUCE's properties file writes it: the audio setup stored as XML
    (with a MIDI input), the plug-in state in JUCE's base64 form and a plain value. */
juce::MemoryBlock writtenSettings (const juce::File& scratch)
{
    scratch.deleteFile();
    {
        juce::PropertiesFile settings (scratch, StandaloneSettings::options());
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", "Built-in Audio Analog Stereo");
        setup.setAttribute ("audioInputDeviceName", "");
        setup.setAttribute ("audioDeviceRate", 48000.0);
        setup.setAttribute ("audioDeviceBufferSize", 512);
        setup.createNewChildElement ("MIDIINPUT")->setAttribute ("name", "Keys & <Pads>");
        settings.setValue ("audioSetup", &setup);
        VesperProcessor processor;
        settings.setValue ("filterState", testsupport::saveState (processor).toBase64Encoding());
        settings.setValue ("shouldMuteInput", true);
        settings.saveIfNeeded();
    }
    juce::MemoryBlock bytes;
    scratch.loadFileAsData (bytes);
    scratch.deleteFile();
    return bytes;
}

/** Settings files: the program's own, and variants that carry what a hostile file may. */
void writeSettings (const juce::File& folder)
{
    const auto own = writtenSettings (folder.getChildFile ("scratch"));
    writeFile (folder.getChildFile ("written.settings"), own);

    const auto text = own.toString();
    const auto body = text.fromFirstOccurrenceOf ("?>", false, false);
    const juce::String declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    const std::vector<std::pair<const char*, juce::String>> variants {
        { "internal-entity", declaration + "<!DOCTYPE PROPERTIES [<!ENTITY a \"1\">]>" + body.replace ("val=\"1\"", "val=\"&a;\"") },
        { "external-entity", declaration + "<!DOCTYPE PROPERTIES [<!ENTITY a SYSTEM \"file:///etc/hostname\">]>" + body.replace ("val=\"1\"", "val=\"&a;\"") },
        { "parameter-entity", declaration + "<!DOCTYPE PROPERTIES [<!ENTITY % p \"<!ENTITY a '1'>\">%p;]>" + body },
        { "setup-as-text", declaration + "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;ALSA&quot;/&gt;\"/></PROPERTIES>" },
        { "doctype-in-a-value", declaration + "<PROPERTIES><VALUE name=\"x\" val=\"t &lt;!DOCTYPE a [&lt;!ENTITY e &quot;&amp;e;&quot;&gt;]&gt;&lt;a&gt;&amp;e;&lt;/a&gt;\"/></PROPERTIES>" },
        { "comments-cdata-instruction", declaration + "<?pi x?><!-- c --><PROPERTIES><![CDATA[x]]><VALUE name=\"x\" val=\"&#x31;\"/></PROPERTIES>" },
        // What JUCE's writer stores for characters XML forbids, beside the marks the reader uses for them.
        { "characters-xml-forbids", declaration + "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"/home/a/take&#1;2&#27;&#65534;&#65535;.vesper\"/>"
                                        + juce::String::fromUTF8 ("<VALUE name=\"audioSetup\"><DEVICESETUP audioOutputDeviceName=\"&#31;&#63743;\xef\xa3\xbf\xee\x80\x81\"/></VALUE></PROPERTIES>") },
        // Values that begin like markup but are no XML, which JUCE's writer stores as text.
        { "markup-like-text", declaration + "<PROPERTIES><VALUE name=\"a\" val=\"&lt;3 you\"/><VALUE name=\"b\" val=\"&lt;!DOCTYPE html&gt;\"/>"
                                            "<VALUE name=\"c\" val=\"&lt;a&gt;&lt;b&gt;\"/><VALUE name=\"d\" val=\"&lt;/a&gt;&lt;?x?&gt;t\"/></PROPERTIES>" },
    };

    for (const auto& [name, variant] : variants)
        writeFile (folder.getChildFile (juce::String (name) + ".settings"), { variant.toRawUTF8(), variant.getNumBytesAsUTF8() });
}

/** A state block of exactly the given size: a real one whose root carries a note long enough. */
/** A decaying, slightly resonant response, like a short cabinet measurement. */
juce::AudioBuffer<float> makeResponse (int channels, int length)
{
    juce::AudioBuffer<float> response (channels, length);
    juce::Random random (length);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            response.setSample (channel, i, std::exp (-6.0f * (float) i / (float) length) * (0.6f * std::sin (0.21f * (float) i) + 0.4f * (random.nextFloat() * 2.0f - 1.0f)));

    return response;
}

juce::MemoryBlock encodeWav (const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::MemoryOutputStream (bytes, false), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return {};
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

/** One RIFF chunk: id, little-endian length, body and the pad byte of an odd length. */
void appendChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body)
{
    out.write (id, 4);
    out.writeInt ((int) body.getSize());
    out.write (body.getData(), body.getSize());

    if (body.getSize() % 2 != 0)
        out.writeByte (0);
}

juce::MemoryBlock textBlock (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** A WAV file from the writer with metadata chunks put in front of its format chunk, as recorders
    and editors write them: XML in iXML and axml, a LIST of INFO texts, broadcast data, odd sizes. */
juce::MemoryBlock withMetadata (const juce::MemoryBlock& wav, const std::vector<std::pair<const char*, juce::MemoryBlock>>& chunks)
{
    constexpr size_t riffHeader = 12;
    juce::MemoryOutputStream out;
    out.write (wav.getData(), riffHeader);

    for (const auto& [id, body] : chunks)
        appendChunk (out, id, body);

    out.write (static_cast<const char*> (wav.getData()) + riffHeader, wav.getSize() - riffHeader);
    auto bytes = out.getMemoryBlock();
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.getSize() - 8);
    bytes.copyFrom (&riffSize, 4, sizeof (riffSize));
    return bytes;
}

juce::MemoryBlock littleEndianWords (std::initializer_list<juce::uint32> words)
{
    juce::MemoryOutputStream out;
    for (auto word : words)
        out.writeInt ((int) word);
    return out.getMemoryBlock();
}

/** Two cue points, the second with a data chunk id. */
juce::MemoryBlock cuePoints()
{
    return littleEndianWords ({ 2, 1, 0, 0x61746164, 0, 0, 0, 2, 150, 0x61746164, 0, 0, 150 });
}

/** A sampler chunk with one forward loop over the response. */
juce::MemoryBlock samplerLoop()
{
    return littleEndianWords ({ 0, 0, 20833, 60, 0, 0, 0, 1, 0, 0, 0, 0, 10, 290, 0, 0 });
}

/** An associated data list: a label, a note and a labelled text for cue point 1. */
juce::MemoryBlock labelList()
{
    juce::MemoryOutputStream list;
    list.write ("adtl", 4);
    juce::MemoryOutputStream label;
    label.writeInt (1);
    label.write ("attack", 7);
    appendChunk (list, "labl", label.getMemoryBlock());
    appendChunk (list, "note", label.getMemoryBlock());
    auto text = littleEndianWords ({ 1, 150, 0x20676e72, 0, 0 });
    text.append ("rgn", 4);
    appendChunk (list, "ltxt", text);
    return list.getMemoryBlock();
}

/** Where a chunk's body starts in a WAV file and how long it is. */
std::pair<size_t, size_t> findChunk (const juce::MemoryBlock& wav, const char* id)
{
    constexpr size_t riffHeader = 12, chunkHeader = 8;
    const auto* bytes = static_cast<const char*> (wav.getData());

    for (size_t at = riffHeader; at + chunkHeader <= wav.getSize();)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (bytes + at + 4);
        if (std::memcmp (bytes + at, id, 4) == 0)
            return { at + chunkHeader, size };
        at += chunkHeader + size + size % 2;
    }

    return { 0, 0 };
}

/** A mono 24-bit WAV file as RF64: its sizes in a ds64 chunk, 0xffffffff in the RIFF and data headers. */
juce::MemoryBlock asRf64 (const juce::MemoryBlock& wav)
{
    const auto* bytes = static_cast<const char*> (wav.getData());
    const auto [formatStart, formatSize] = findChunk (wav, "fmt ");
    const auto [dataStart, dataSize] = findChunk (wav, "data");
    const auto fileSize = 12 + (8 + 28) + (8 + formatSize) + (8 + dataSize);

    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    appendChunk (out, "ds64", littleEndianWords ({ (juce::uint32) fileSize - 8, 0, (juce::uint32) dataSize, 0, (juce::uint32) dataSize / 3, 0, 0 }));
    appendChunk (out, "fmt ", juce::MemoryBlock (bytes + formatStart, formatSize));
    out.write ("data", 4);
    out.writeInt (-1);
    out.write (bytes + dataStart, dataSize);
    return out.getMemoryBlock();
}

void writeCabinetsWithMetadata (const juce::File& folder)
{
    const auto wav = encodeWav (makeResponse (1, 300), 48000.0, 24);
    juce::String nested;
    for (int i = 0; i < 2000; ++i)
        nested << "<a>";

    juce::MemoryOutputStream info;
    info.write ("INFO", 4);
    appendChunk (info, "ISFT", textBlock ("odd"));
    appendChunk (info, "ICMT", textBlock ("a cabinet"));

    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, juce::MemoryBlock>>>> files {
        { "ixml", { { "iXML", textBlock ("<?xml version=\"1.0\"?><BWFXML><PROJECT>cab</PROJECT></BWFXML>") } } },
        { "ixml-nested", { { "iXML", textBlock (nested) } } },
        { "axml-instruction", { { "axml", textBlock ("<a><?x y?>t</a>") } } },
        { "list-info", { { "LIST", info.getMemoryBlock() } } },
        { "list-adtl", { { "LIST", labelList() } } },
        { "bext-odd", { { "bext", juce::MemoryBlock (603, true) }, { "junk", textBlock ("odd") } } },
        { "cue-points", { { "cue ", cuePoints() } } },
        { "sampler-loop", { { "smpl", samplerLoop() }, { "inst", juce::MemoryBlock (7, true) } } },
        { "acid", { { "acid", juce::MemoryBlock (24, true) } } },
    };

    for (const auto& [name, chunks] : files)
        writeFile (folder.getChildFile (juce::String ("metadata-") + name + ".wav"), withMetadata (wav, chunks));

    writeFile (folder.getChildFile ("rf64-ds64.wav"), asRf64 (wav));
}

void writeCabinets (const juce::File& folder)
{
    struct Cabinet
    {
        const char* name;
        int channels;
        int length;
        double rate;
        int bits;
    };
    const Cabinet cabinets[] = {
        { "mono-48k-16bit", 1, 640, 48000.0, 16 },
        { "stereo-44k-24bit", 2, 2000, 44100.0, 24 },
        { "mono-96k-float", 1, 1000, 96000.0, 32 },
        { "mono-22k-8bit", 1, 12, 22050.0, 8 },
        { "single-sample", 1, 1, 48000.0, 16 },
    };

    for (const auto& cabinet : cabinets)
        writeFile (folder.getChildFile (juce::String (cabinet.name) + ".wav"),
                   encodeWav (makeResponse (cabinet.channels, cabinet.length), cabinet.rate, cabinet.bits));

    writeCabinetsWithMetadata (folder);
}

/** A state as the VST3 module saves it: the processor's block, then the wrapper's private data (its
    bypass) between a zero and its size, then the wrapper's mark. */
juce::MemoryBlock withVst3Trailer (const juce::MemoryBlock& state, bool bypassed)
{
    juce::MemoryOutputStream out;
    out.write (state.getData(), state.getSize());
    out.writeInt64 (0);
    const auto privateStart = out.getDataSize();
    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Bypass", bypassed, nullptr);
    privateData.writeToStream (out);
    out.writeInt64 ((juce::int64) (out.getDataSize() - privateStart));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

/** The hosts' doors: component states with and without the VST3 trailer, LV2 state strings as the
    bundle stores them, and host sequences of every operation. */
void writeHostSeeds (const juce::File& out)
{
    for (const auto& [name, block] : makeStates())
    {
        writeFile (out.getChildFile ("vst3-state").getChildFile (name + ".bin"), block);
        writeFile (out.getChildFile ("vst3-state").getChildFile (name + "-with-trailer.bin"), withVst3Trailer (block, false));
        writeFile (out.getChildFile ("vst3-state").getChildFile (name + "-bypassed.bin"), withVst3Trailer (block, true));
        const auto text = block.toBase64Encoding();
        writeFile (out.getChildFile ("lv2-state").getChildFile (name + ".txt"), { text.toRawUTF8(), text.getNumBytesAsUTF8() });
    }

    // Operation bytes: 0 setup (rate, block size), 1 block (frames low, high, changes, then id and value
    // each), 2 flush (changes), 3 restore the saved state, 4 save it, 5 state of the next 4n bytes, 6 edit.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> sequences {
        { "setup-and-play", { 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 2, 3, 100 } },
        { "longer-than-announced", { 0, 0, 0, 1, 0, 16, 0, 1, 1, 4, 0 } },
        { "rates-no-engine-takes", { 0, 6, 1, 0, 7, 1, 0, 8, 1, 0, 10, 1, 1, 64, 0, 0 } },
        { "non-finite-everywhere", { 0, 0, 0, 1, 0, 1, 3, 2, 0, 3, 1, 45, 2, 2, 2, 5, 1, 6, 7, 0, 1, 0, 1, 0 } },
        { "state-round-trips", { 4, 6, 12, 200, 3, 5, 2, 'V', 'C', '2', '!', 0, 0, 0, 0, 3, 1, 0, 1, 0 } },
        { "flush-while-stopped", { 2, 1, 2, 255, 1, 0, 0, 0, 0, 1, 128, 0, 0 } },
    };
    for (const auto& [name, bytes] : sequences)
        writeFile (out.getChildFile ("host-sequence").getChildFile (juce::String (name) + ".bin"), { bytes.data(), bytes.size() });
}

juce::String quoted (const juce::String& token)
{
    return "\"" + token.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

void writeDictionary (const juce::File& file, const juce::StringArray& tokens)
{
    juce::String text;
    for (const auto& token : tokens)
        text << quoted (token) << "\n";
    file.replaceWithText (text);
}

/** XML's own tokens: declarations of every kind, references, sections, comments, instructions. */
juce::StringArray xmlTokens()
{
    return { "<?xml", "?>", "version=\"1.0\"", "encoding=", "\"UTF-8\"", "\"ISO-8859-1\"", "standalone=", "\"yes\"",
             "<!DOCTYPE", "[", "]>", "<!ENTITY", "<!ENTITY % ", "%", ";", "SYSTEM", "PUBLIC", "NDATA", "<!ELEMENT",
             "<!ATTLIST", "CDATA", "#IMPLIED", "#REQUIRED", "#FIXED", "ANY", "EMPTY", "<!NOTATION", "\"file:///etc/hostname\"",
             "&", "&a;", "&#", "&#x", "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "<![CDATA[", "]]>", "<!--", "-->",
             "<?", "/>", "</", "=\"", "'", "\"", "&#1;", "&#27;", "&#x1f;", "&#65534;", "&#65535;", "&#63743;", "&#57345;" };
}

juce::StringArray stateTokens()
{
    auto tokens = xmlTokens();
    tokens.addArray ({ "VC2!", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ", "<PARAMS>", "</PARAMS>", "<PARAM ", "id=",
                       "value=", "nan", "inf", "-inf", "1e999", "-0", "1e-45", "0x1p3" });
    for (const auto& info : parameterTable())
        tokens.add (info.id);
    return tokens;
}

juce::StringArray settingsTokens()
{
    auto tokens = xmlTokens();
    tokens.addArray ({ "<PROPERTIES>", "</PROPERTIES>", "<VALUE ", "name=", "val=", "\"audioSetup\"", "\"filterState\"",
                       "\"shouldMuteInput\"", "<DEVICESETUP ", "deviceType=", "audioDeviceRate=", "<MIDIINPUT ", "&lt;DEVICESETUP " });
    return tokens;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: VesperFuzzSeeds <output folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    for (const auto& [name, block] : makeStates())
    {
        writeFile (out.getChildFile ("state").getChildFile (name + ".bin"), block);
        writeFile (out.getChildFile ("preset").getChildFile (name + ".vesper"), block);
    }

    for (const auto& [name, text] : xmlConstructs())
    {
        const auto block = testsupport::stateBlockAround (text);
        writeFile (out.getChildFile ("state").getChildFile ("xml-" + name + ".bin"), block);
        writeFile (out.getChildFile ("preset").getChildFile ("xml-" + name + ".vesper"), block);
    }

    // The preset library reads files up to its bound and refuses anything larger.
    writeFile (out.getChildFile ("preset").getChildFile ("at-the-size-bound.vesper"), testsupport::stateBlockOfSize (PresetLibrary::maxPresetBytes));
    writeFile (out.getChildFile ("preset").getChildFile ("past-the-size-bound.vesper"), testsupport::stateBlockOfSize (PresetLibrary::maxPresetBytes + 1));

    writeCabinets (out.getChildFile ("cabinet"));

    writeSettings (out.getChildFile ("settings"));

    writeHostSeeds (out);

    writeDictionary (out.getChildFile ("state.dict"), stateTokens());
    auto vst3StateTokens = stateTokens();
    vst3StateTokens.addArray ({ "JUCEPrivateData", "Bypass", juce::String::charToString (0) + "JUCEPrivateData" });
    writeDictionary (out.getChildFile ("vst3-state.dict"), vst3StateTokens);
    // The host sequence's tokens: whole operations with telling arguments, in libFuzzer's escapes.
    out.getChildFile ("host-sequence.dict")
        .replaceWithText ("\"\\x00\\x00\\x00\"\n\"\\x00\\x08\\x06\"\n\"\\x00\\x0a\\x01\"\n\"\\x01\\x00\\x20\\x00\"\n"
                          "\"\\x01\\x00\\x01\\x01\\x00\\x00\"\n\"\\x02\\x01\\x2d\\x01\"\n\"\\x04\\x03\"\n\"\\x05\\x04VC2!\"\n"
                          "\"\\x06\\x02\\x00\"\n\"JUCEPrivateData\"\n");
    writeDictionary (out.getChildFile ("lv2-state.dict"), { ".", "-1.", "0.", "18446744073709551615.", "2147483648.", "4294967295.",
                                                            "1234.", "VMjL", "+", "/", "=", "0x" });
    writeDictionary (out.getChildFile ("settings.dict"), settingsTokens());
    writeDictionary (out.getChildFile ("wav.dict"), { "RIFF", "RF64", "WAVE", "fmt ", "data", "fact", "LIST", "ds64",
                                                      "smpl", "cue ", "bext", "INFO", "acid", "iXML", "axml", "ISFT",
                                                      "<a>", "</a>", "<?x y?>", "<![CDATA[" });
    return 0;
}
