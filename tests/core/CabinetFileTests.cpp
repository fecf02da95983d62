/*
 * Checks that a usable cabinet file shapes the processor's sound and that any of the broken files
 * tried here leaves the built-in speaker, bit for bit. A test first makes its temporary home, then
 * puts a file at the cabinet's place, and only then prepares a processor, since preparing is when
 * the file is read. Good files are written by JUCE and compared with what JUCE's own reader makes
 * of them; most broken ones are put together from bytes, chunk by chunk, so that a single field
 * can lie. Expected responses come from a signal chain handed the samples directly, so a
 * difference points at the reading.
 */
#include "core/CabinetFile.h"
#include "core/VesperProcessor.h"
#include "presets/TemporaryHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The user's cabinet file as the processor reads it when it prepares, each test in a home of its own.
namespace
{
constexpr double hostRate = 48000.0;
constexpr int playedFrames = 2048;

juce::File cabinetFileIn (const TemporaryHome& home)
{
    // The path is spelled out here rather than asked of CabinetFile; a test below checks that the
    // two agree.
    return home.productFolder().getChildFile ("Vesper").getChildFile ("IR").getChildFile ("cab.wav");
}

/** A recognisable decaying response. */
std::vector<float> responseSamples (int length, double phaseStep = 0.37)
{
    // The values stay within 0.9 of zero (0.8 plus 0.1), so integer formats do not clip them.
    // Another phaseStep gives a clearly different signal, which tells two channels apart.
    std::vector<float> s ((size_t) length);

    for (int n = 0; n < length; ++n)
        s[(size_t) n] = (float) (0.8 * std::sin (phaseStep * n) * std::exp (-n / 400.0) + 0.1 * std::cos (1.3 * n));

    return s;
}

// The ASSERT macros return from the function they stand in, so helpers that use them must return
// void, and a failure here does not stop the calling test.
void writeWav (const juce::File& file, double rate, const std::vector<std::vector<float>>& channels, int bits = 32)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // JUCE's output stream adds to the end of an existing file, so an old one has to go first.
    file.deleteFile();
    // The first channel sets the length; the others must not be longer, or the copy below would
    // run past the buffer. One channel without samples gives a file with a header and no audio.
    const auto length = channels.empty() ? 0 : (int) channels[0].size();
    juce::AudioBuffer<float> buffer ((int) channels.size(), length);

    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            buffer.setSample ((int) c, (int) i, channels[c][i]);

    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) std::max<size_t> (1, channels.size()), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been made. Releasing before the check would leak the
    // stream on failure; not releasing would delete it twice.
    stream.release();
    // The sizes in the header are brought up to date when the writer is destroyed at the end of
    // this function, so the file is complete once it returns.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

/** What the processor prepares and plays with the home's cabinet file: the response, and an impulse and a
    short burst through the whole chain (the amp on, as by default). */
struct Played
{
    std::vector<float> response;
    std::vector<float> output;
};

Played play()
{
    VesperProcessor processor;
    // The cabinet file is read here: whatever a test wants heard must be in place before play() is
    // called.
    processor.prepareToPlay (hostRate, playedFrames);

    juce::AudioBuffer<float> buffer (2, playedFrames);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);

    // Samples 100 to 399 alternate between the channels, even ones to the left and odd ones to the
    // right, so the two sides get different input.
    for (int n = 100; n < 400; ++n)
        buffer.setSample (n % 2, n, 0.5f * std::sin (0.2f * (float) n));

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    Played played { processor.getEngine().getCabinetResponse(), {} };

    // Left first, then right: 4096 values in one vector, compared in one go.
    for (int c = 0; c < 2; ++c)
        played.output.insert (played.output.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + playedFrames);

    return played;
}

bool sameBytes (const std::vector<float>& a, const std::vector<float>& b)
{
    // Comparing bytes rather than values catches a difference in the last bit, tells 0 from -0 and
    // lets equal NaNs match. The sizes are compared first, so memcmp stays within both.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

/** The recording that JUCE's own WAV reader makes of the file, cut where the cabinet stops using it. */
CabinetRecording readWithJuce (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true has JUCE delete it if the file cannot be
    // opened as WAV. The null reader then gives an empty recording, which the calling test asserts
    // against.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    const auto used = AmpCabinet::recordingSamplesUsed (reader->sampleRate, hostRate);
    // The smaller length is picked in 64 bits, before the cast to int, so a long file cannot
    // overflow it.
    const auto length = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) used);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
    reader->read (&buffer, 0, length, 0, true, true);
    // Channel 0 alone is returned, at the file's own rate; bringing it to the host's rate is left
    // to the chain.
    return { std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + length), reader->sampleRate };
}

std::vector<float> responseOf (CabinetRecording recording)
{
    SignalChain chain;
    // The same host rate as in play() and the default settings, which play() leaves untouched,
    // make this response comparable with the processor's.
    chain.prepare (hostRate, std::move (recording));
    chain.setParameters (defaultChainSettings());
    return chain.getCabinetResponse();
}

struct GoodFileCase
{
    const char* name;
    double fileRate;
    int length;
    int channels;
    int bits;
};

// GoogleTest finds this by its argument's type and prints the case's name on a failure instead of
// the struct's bytes.
void PrintTo (const GoodFileCase& c, std::ostream* os) { *os << c.name; }

class CabinetFileRead : public testing::TestWithParam<GoodFileCase>
{};

TEST_P (CabinetFileRead, GivesTheFirstChannelAtItsOwnRateAsFarAsTheCabinetUsesIt)
{
    const TemporaryHome home;
    const auto& c = GetParam();
    std::vector<std::vector<float>> channels { responseSamples (c.length) };

    // The right channel has another phase step, so reading it, or mixing the two, would not match
    // the expected left one.
    if (c.channels == 2)
        channels.push_back (responseSamples (c.length, 1.1));

    writeWav (cabinetFileIn (home), c.fileRate, channels, c.bits);
    const auto expected = readWithJuce (cabinetFileIn (home));
    ASSERT_FALSE (expected.samples.empty());

    const auto recording = CabinetFile::read (hostRate);
    // The reader hands on the file's rate unchanged: 44100 stays 44100 although the host runs at
    // 48000.
    EXPECT_EQ (recording.sampleRate, c.fileRate);
    EXPECT_TRUE (sameBytes (recording.samples, expected.samples)) << recording.samples.size() << " samples";
    // The file is read again, this time by a processor on its own, so the way from file to chain
    // is covered as well as the reader.
    EXPECT_TRUE (sameBytes (play().response, responseOf (expected)));
}

// The cases with 32 bits hold floats, those with 16 and 24 hold integers that must be converted
// exactly as JUCE converts them. A single sample at the host's rate is enough for a response; the
// same length at 96000 is among the broken files below.
INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetFileRead, testing::Values (GoodFileCase { "FloatAtTheHostRate", 48000.0, 700, 1, 32 }, GoodFileCase { "StereoGivesItsLeftChannel", 48000.0, 700, 2, 32 }, GoodFileCase { "SixteenBitPcmAt44k1", 44100.0, 900, 1, 16 }, GoodFileCase { "TwentyFourBitAt96kCutWhereItsUseEnds", 96000.0, 6000, 1, 24 }, GoodFileCase { "LongerThanTheCabinetUses", 48000.0, 5000, 1, 32 }, GoodFileCase { "SingleSample", 48000.0, 1, 1, 32 }));

TEST (Cabinet, FileIsLookedUpUnderTheUsersApplicationData)
{
    const TemporaryHome home;
    EXPECT_EQ (CabinetFile::location(), cabinetFileIn (home));
}

void writeRawWav (const juce::File& file, double rate, const std::vector<float>& samples)
{
    writeWav (file, rate, { samples });
}

std::vector<float> samplesWith (float bad, int at)
{
    // One bad value among 800 good ones; its index must be below 800.
    auto s = responseSamples (800);
    s[(size_t) at] = bad;
    return s;
}

std::string littleEndian (juce::uint32 value, int bytes)
{
    std::string text;

    // The lowest byte comes first: 48000 is 0xbb80, so four bytes of it are 80 bb 00 00. With two
    // bytes asked for, the upper half is dropped.
    for (int i = 0; i < bytes; ++i)
        text += (char) ((value >> (8 * i)) & 0xff);

    return text;
}

/** One chunk: its id, the length it claims (its body's, unless told), its body and a pad byte. */
std::string wavChunk (const char* id, const std::string& body, std::optional<juce::uint32> claimedLength = {})
{
    // The id must have at least four characters, of which four are taken. The pad byte is not
    // counted in the length: the body "odd" claims 3, and the chunk takes 8 + 3 + 1 = 12 bytes.
    return std::string (id, 4) + littleEndian (claimedLength.value_or ((juce::uint32) body.size()), 4) + body
           + (body.size() % 2 != 0 ? std::string (1, '\0') : std::string());
}

std::string formatChunk (int tag, int channels, juce::uint32 rate, int bits)
{
    // One channel of 32 bits makes 4 bytes a frame and, at 48000, 192000 bytes a second. These
    // follow from the arguments, so zero channels also give a frame of zero bytes. The product is
    // unsigned and wraps for absurd rates.
    const auto frameBytes = (juce::uint32) (channels * bits / 8);
    return wavChunk ("fmt ", littleEndian ((juce::uint32) tag, 2) + littleEndian ((juce::uint32) channels, 2)
                                 + littleEndian (rate, 4) + littleEndian (rate * frameBytes, 4)
                                 + littleEndian (frameBytes, 2) + littleEndian ((juce::uint32) bits, 2));
}

// Tag 3 is the WAV format's number for floating-point samples.
std::string floatFormat (juce::uint32 rate = 48000) { return formatChunk (3, 1, rate, 32); }

std::string floatData (const std::vector<float>& samples)
{
    // The floats are copied as they lie in memory, which matches the file's byte order on a
    // little-endian machine.
    return wavChunk ("data", std::string (reinterpret_cast<const char*> (samples.data()), samples.size() * sizeof (float)));
}

/** The RIFF header, claiming the size of what follows unless told, around the chunks. */
std::string riffWave (const std::string& chunks, std::optional<juce::uint32> claimedSize = {})
{
    // The size counts "WAVE" and the chunks but not the eight bytes in front. A float file of 800
    // samples has a 24-byte format chunk and a 3208-byte data chunk, so it claims 3236 and is 3244
    // bytes long.
    return "RIFF" + littleEndian (claimedSize.value_or ((juce::uint32) chunks.size() + 4), 4) + "WAVE" + chunks;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

std::string nestedMarkup (int depth)
{
    std::string text;

    // Elements are opened and never closed: 200000 levels are 600000 bytes of text that a
    // recursive parser would follow all the way down.
    for (int i = 0; i < depth; ++i)
        text += "<a>";

    return text;
}

struct BrokenFileCase
{
    const char* name;
    // It gets the cabinet file's path in a fresh home, where neither the file nor its folder
    // exists yet; a case that writes something must make the folder too.
    std::function<void (const juce::File&)> breakFile;
};

void PrintTo (const BrokenFileCase& c, std::ostream* os) { *os << c.name; }

class CabinetBrokenFile : public testing::TestWithParam<BrokenFileCase>
{};

// Whatever is wrong with the file, the cabinet is the built-in speaker's, to the last bit of what it plays.
TEST_P (CabinetBrokenFile, PlaysTheBuiltInSpeaker)
{
    const TemporaryHome home;
    // Played before the file is broken into place, while the home is empty: this is the built-in
    // speaker that the second run must match.
    const auto speaker = play();
    GetParam().breakFile (cabinetFileIn (home));
    const auto played = play();

    // The length is checked against the synthesised response on its own, so two runs that agreed
    // on something else would not pass.
    EXPECT_EQ (played.response.size(), (size_t) AmpCabinet::synthesisedTaps);
    EXPECT_TRUE (sameBytes (played.response, speaker.response));
    EXPECT_TRUE (sameBytes (played.output, speaker.output));
}

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetBrokenFile, testing::Values (BrokenFileCase { "Missing", [] (const juce::File&) {} }, BrokenFileCase { "NotAWavFile", [] (const juce::File& f) {
                                                                                                                                                    f.getParentDirectory().createDirectory();
                                                                                                                                                    f.replaceWithText ("RIFF? not really, just text that happens to be called cab.wav");
                                                                                                                                                } },
                                                                       BrokenFileCase { "TruncatedHeader", [] (const juce::File& f) {
                                                                                           writeRawWav (f, 48000.0, responseSamples (500));
                                                                                           juce::MemoryBlock bytes;
                                                                                           f.loadFileAsData (bytes);
                                                                                           // Twenty bytes hold the RIFF header and the id and
                                                                                           // length of the first chunk; its body is gone.
                                                                                           f.replaceWithData (bytes.getData(), 20);
                                                                                       } },
                                                                       BrokenFileCase { "Empty", [] (const juce::File& f) { writeRawWav (f, 48000.0, {}); } }, BrokenFileCase { "AFolder", [] (const juce::File& f) { f.createDirectory(); } }, BrokenFileCase { "NotANumber", [] (const juce::File& f) {
                                                                                                                                                                                                                                                                    writeRawWav (f, 48000.0, samplesWith (std::numeric_limits<float>::quiet_NaN(), 400));
                                                                                                                                                                                                                                                                } },
                                                                       BrokenFileCase { "InfinityInTheLastTap", [] (const juce::File& f) {
                                                                                           // Index 799 is the last of the 800 samples: a check
                                                                                           // that stopped one short would let the infinity
                                                                                           // through.
                                                                                           writeRawWav (f, 48000.0, samplesWith (std::numeric_limits<float>::infinity(), 799));
                                                                                       } },
                                                                       BrokenFileCase { "InfinityBesideAResampledTap", [] (const juce::File& f) {
                                                                                           // The file has two samples for each of the host's,
                                                                                           // so sample 401 lies halfway between host samples
                                                                                           // 200 and 201. The infinity has to be noticed even
                                                                                           // though no host sample falls on it.
                                                                                           writeRawWav (f, 96000.0, samplesWith (-std::numeric_limits<float>::infinity(), 401));
                                                                                       } },
                                                                       BrokenFileCase { "TooShortAfterResampling", [] (const juce::File& f) { writeRawWav (f, 96000.0, { 0.5f }); } }, BrokenFileCase { "DataCutShort", [] (const juce::File& f) {
                                                                                                                                                                                                           const auto whole = riffWave (floatFormat() + floatData (responseSamples (800)));
                                                                                                                                                                                                           // The file shrinks from 3244 bytes to 3144: its data
                                                                                                                                                                                                           // chunk still claims 3200 bytes where 3100 are left.
                                                                                                                                                                                                           writeBytes (f, whole.substr (0, whole.size() - 100));
                                                                                                                                                                                                       } },
                                                                       BrokenFileCase { "MetadataClaimingPastTheEnd", [] (const juce::File& f) {
                                                                                           // The chunk claims nearly 4 GiB for a body of four
                                                                                           // bytes. Taken as a signed 32-bit number, the length
                                                                                           // would be -256 and lead backwards.
                                                                                           writeBytes (f, riffWave (wavChunk ("iXML", "<a/>", 0xffffff00u) + floatFormat() + floatData (responseSamples (800))));
                                                                                       } },
                                                                       BrokenFileCase { "FormatTooShort", [] (const juce::File& f) {
                                                                                           // The format chunk ends after the tag and the
                                                                                           // channel count, so the rate and the bit depth that
                                                                                           // a reader needs next are not there.
                                                                                           writeBytes (f, riffWave (wavChunk ("fmt ", littleEndian (3, 2) + littleEndian (1, 2)) + floatData (responseSamples (800))));
                                                                                       } },
                                                                       BrokenFileCase { "NoChannels", [] (const juce::File& f) {
                                                                                           // The frame size comes out as zero, so working out
                                                                                           // the number of frames from the data's length would
                                                                                           // divide by zero.
                                                                                           writeBytes (f, riffWave (formatChunk (3, 0, 48000, 32) + floatData (responseSamples (800))));
                                                                                       } },
                                                                       BrokenFileCase { "RateZero", [] (const juce::File& f) {
                                                                                           // A rate of zero leaves no ratio to resample by,
                                                                                           // though the samples themselves are good.
                                                                                           writeBytes (f, riffWave (floatFormat (0) + floatData (responseSamples (800))));
                                                                                       } },
                                                                       BrokenFileCase { "RateAbsurd", [] (const juce::File& f) {
                                                                                           // The rate is 2147483647 Hz, the largest a signed
                                                                                           // 32-bit number holds.
                                                                                           writeBytes (f, riffWave (floatFormat (0x7fffffffu) + floatData (responseSamples (800))));
                                                                                       } },
                                                                       BrokenFileCase { "MuLaw", [] (const juce::File& f) {
                                                                                           // Tag 7 is mu-law. The file is well formed, with 800
                                                                                           // samples of one byte, but its coding is not one the
                                                                                           // cabinet takes.
                                                                                           writeBytes (f, riffWave (formatChunk (7, 1, 8000, 8) + wavChunk ("data", std::string (800, '\x55'))));
                                                                                       } },
                                                                       BrokenFileCase { "SixtyFourBitFloat", [] (const juce::File& f) {
                                                                                           writeBytes (f, riffWave (formatChunk (3, 1, 48000, 64) + wavChunk ("data", std::string (800, '\0'))));
                                                                                       } },
                                                                       BrokenFileCase { "NoDataChunk", [] (const juce::File& f) { writeBytes (f, riffWave (floatFormat())); } }, BrokenFileCase { "RiffSizeEndsBeforeTheChunks", [] (const juce::File& f) {
                                                                                                                                                                                                     // The claimed size of 4 covers "WAVE" and nothing
                                                                                                                                                                                                     // else, so both chunks lie past the end the header
                                                                                                                                                                                                     // gives, although the file holds them.
                                                                                                                                                                                                     writeBytes (f, riffWave (floatFormat() + floatData (responseSamples (800)), 4));
                                                                                                                                                                                                 } },
                                                                       BrokenFileCase { "Rf64", [] (const juce::File& f) {
                                                                                           auto bytes = riffWave (floatFormat() + floatData (responseSamples (800)));
                                                                                           // RF64 is the WAV variant for sizes beyond 32 bits.
                                                                                           // Four bytes are swapped here; the rest is a file
                                                                                           // that would otherwise be read.
                                                                                           writeBytes (f, bytes.replace (0, 4, "RF64"));
                                                                                       } },
                                                                       BrokenFileCase { "Fifo", [] (const juce::File& f) {
                                                                                           ASSERT_TRUE (f.getParentDirectory().createDirectory());
                                                                                           // Opening a FIFO to read waits until somebody opens
                                                                                           // it to write. Nobody does here, so a reader that
                                                                                           // did not look at the file's type first would hang
                                                                                           // the test.
                                                                                           ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
                                                                                       } },
                                                                       BrokenFileCase { "LinkToDevZero", [] (const juce::File& f) {
                                                                                           ASSERT_TRUE (f.getParentDirectory().createDirectory());
                                                                                           // Reading through the link never reaches an end, so
                                                                                           // a reader that went on to the end of the file would
                                                                                           // not finish.
                                                                                           ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true));
                                                                                       } },
                                                                       BrokenFileCase { "LargerThanAnyCabinet", [] (const juce::File& f) {
                                                                                           // A good header in front of 17 MiB that take no disk space.
                                                                                           writeBytes (f, riffWave (floatFormat() + floatData (responseSamples (800))));
                                                                                           // The call lengthens the file here, from 3244 bytes
                                                                                           // to 17825792; the header and chunks in front stay
                                                                                           // as they were written.
                                                                                           ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), 17 << 20), 0);
                                                                                       } }));

/** A float WAV file at the host rate of 1024 taps of one value, as a measurement tool that went wrong leaves
    it, or with every other tap's sign flipped. */
std::function<void (const juce::File&)> tapsOf (float value, bool alternating = false)
{
    // The arguments are captured by value because the case runs long after tapsOf has returned.
    return [value, alternating] (const juce::File& f) {
        std::vector<float> taps (AmpCabinet::maxTaps, value);

        // Every odd tap is negated; without alternating, the loop ends at once. Taps of one sign
        // add up at frequency zero, alternating ones at half the sample rate. With 1024 taps of
        // 3.4e38 either sum is about 3.5e41, far past the largest float, so both ends of the
        // spectrum are tried.
        for (size_t n = 1; alternating && n < taps.size(); n += 2)
            taps[n] = -value;

        writeBytes (f, riffWave (floatFormat() + floatData (taps)));
    };
}

// Taps that make no usable response: nothing to normalise, or a spectrum past the float range.
INSTANTIATE_TEST_SUITE_P (UnusableTaps, CabinetBrokenFile, testing::Values (BrokenFileCase { "Zero", tapsOf (0.0f) }, BrokenFileCase { "Denormal", tapsOf (1.0e-40f) }, BrokenFileCase { "SmallestDenormalAlternating", tapsOf (std::numeric_limits<float>::denorm_min(), true) }, BrokenFileCase { "NearTheFloatRange", tapsOf (3.4e38f) }, BrokenFileCase { "NearTheFloatRangeAlternating", tapsOf (3.4e38f, true) }, BrokenFileCase { "LargestFloatNegative", tapsOf (-std::numeric_limits<float>::max()) }));

struct MetadataCase
{
    const char* name;
    // Whole chunks, put in front of the format chunk and behind the data chunk; either may be
    // empty.
    std::string chunksBeforeFormat, chunksAfterData;
};

void PrintTo (const MetadataCase& c, std::ostream* os) { *os << c.name; }

class CabinetFileWithMetadata : public testing::TestWithParam<MetadataCase>
{};

// Metadata is stepped over unread, whatever it holds: JUCE's WAV reader handed XML chunks to its XML
// reader, which overflowed its stack on deep nesting and looped forever on a processing instruction.
TEST_P (CabinetFileWithMetadata, GivesTheFilesResponse)
{
    const TemporaryHome home;
    const auto samples = responseSamples (700);
    writeBytes (cabinetFileIn (home), riffWave (GetParam().chunksBeforeFormat + floatFormat() + floatData (samples)
                                                + GetParam().chunksAfterData));

    // The expected response is made from the samples in memory, so JUCE's reader never sees these
    // files. The data are floats, stored exactly, so the match can be to the last bit.
    EXPECT_TRUE (sameBytes (play().response, responseOf ({ samples, hostRate })));
}

// In the third case the LIST body is 4 + 4 + 4 + 3 = 15 bytes, and the bext and junk bodies are
// odd as well: a reader that forgot a pad byte would be one byte off at the next chunk. The last
// case cuts a 12-byte chunk to 11, so the file ends with the body itself.
INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetFileWithMetadata, testing::Values (MetadataCase { "DeeplyNestedIXml", wavChunk ("iXML", nestedMarkup (200000)), {} }, MetadataCase { "ProcessingInstructionInAxml", wavChunk ("axml", "<a><?x y?>t</a>"), {} }, MetadataCase { "ListBextAndOddSizes", wavChunk ("LIST", "INFOISFT" + littleEndian (3, 4) + "abc") + wavChunk ("bext", std::string (603, 'b')) + wavChunk ("junk", "odd"), {} }, MetadataCase { "XmlAfterTheData", {}, wavChunk ("iXML", nestedMarkup (200000)) + wavChunk ("axml", "<a><?x y?>t</a>") }, MetadataCase { "LastChunkWithoutItsPadByte", {}, wavChunk ("LIST", "odd").substr (0, 11) }));

long peakResidentKilobytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // Linux gives this in kilobytes. It is the highest use since the process started and never
    // falls, so a difference between two calls shows just what went beyond every earlier peak.
    return usage.ru_maxrss;
}

TEST (Cabinet, DataClaimingGigabytesFallsBackWithoutReadingThem)
{
    // A header that claims about a billion samples in front of 3000 real ones: whoever believes it asks
    // for gigabytes. The file is cut short of its claim, so the speaker stands in.
    const TemporaryHome home;
    // Besides giving the reference, this run brings the peak up to what an ordinary run needs
    // before it is measured.
    const auto speaker = play().response;
    const auto file = cabinetFileIn (home);
    writeWav (file, hostRate, { responseSamples (3000) });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<char*> (bytes.getData());
    const std::string_view dataTag = "data";
    // The chunk is searched for because JUCE's writer may put others in front of it. The view
    // leaves out the terminating zero, so exactly four bytes are matched.
    const auto* dataChunk = std::search (data, data + bytes.getSize(), dataTag.begin(), dataTag.end());
    ASSERT_NE (dataChunk, data + bytes.getSize());
    // 2147483632 bytes, or 536870908 samples of four bytes, where the file has 12000 bytes of
    // them. The value still fits a signed 32-bit number, so a test for negative lengths would not
    // catch it.
    const juce::uint32 claimedBytes = 0x7ffffff0u;
    // The length follows the four-byte tag. Copying bytes avoids a write through a pointer that
    // may not be aligned.
    std::memcpy (data + (dataChunk - data) + 4, &claimedBytes, 4);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto peakBefore = peakResidentKilobytes();
    const auto response = play().response;

    // The limit is 64 MiB, room for the ordinary ups and downs of a run, while a buffer filled to
    // the claimed size would take about 2 GiB.
    EXPECT_LT (peakResidentKilobytes() - peakBefore, 64 * 1024);
    EXPECT_TRUE (sameBytes (response, speaker));
}
} // namespace
