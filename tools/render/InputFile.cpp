#include "InputFile.h"

#include "FileNames.h"
#include "OutputFile.h"
#include "RenderError.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
RenderError failure (const juce::String& text)
{
    return RenderError (text.toStdString());
}

/** Reads up to count bytes at the offset, fewer only at the end of the file; -1 when a read
    fails, with errno telling why. */
juce::int64 readAt (int descriptor, void* destination, juce::int64 count, juce::int64 offset)
{
    juce::int64 done = 0;

    while (done < count)
    {
        const auto got = ::pread (descriptor, static_cast<char*> (destination) + done, (size_t) (count - done), (off_t) (offset + done));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return -1;

        if (got == 0)
            break;

        done += got;
    }

    return done;
}

/** What a WAV (or RF64) header says about its audio, from a walk over its chunk headers. */
struct WavHeader
{
    bool found = false, formatFound = false;
    int formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    std::optional<juce::uint64> dataBytes;
    juce::int64 dataSizeAt = -1, dataStart = -1;
    bool sizeLeftOpen = false;     // 0 or 0xFFFFFFFF, as a recording that was never finished leaves it
    juce::int64 secondDataAt = -1; // where a second data chunk starts
    juce::int64 cutAt = -1;        // the length of a file that ends before its data chunk does
};

juce::uint32 le32 (const unsigned char* p) { return juce::ByteOrder::littleEndianInt (p); }
juce::uint64 le64 (const unsigned char* p) { return juce::ByteOrder::littleEndianInt64 (p); }

void readFormatChunk (WavHeader& header, const unsigned char* chunk, juce::int64 size)
{
    if (size < 16)
        return;

    header.formatFound = true;
    header.formatTag = juce::ByteOrder::littleEndianShort (chunk);
    header.channels = juce::ByteOrder::littleEndianShort (chunk + 2);
    header.blockAlign = juce::ByteOrder::littleEndianShort (chunk + 12);
    header.bitsPerSample = juce::ByteOrder::littleEndianShort (chunk + 14);

    // WAVE_FORMAT_EXTENSIBLE carries the real tag at the start of its sub-format GUID.
    if (header.formatTag == 0xfffe && size >= 26)
        header.formatTag = juce::ByteOrder::littleEndianShort (chunk + 24);
}

/** A data size of 0 means "never written" only where the RIFF size does not cover anything past
    the data chunk's header either; otherwise other chunks may follow an empty data chunk. */
bool isSizeLeftOpen (juce::uint32 dataSize, juce::uint32 riffSize, juce::int64 dataStart, juce::int64 length)
{
    if (length <= dataStart)
        return false;

    const auto riffOpen = riffSize == 0 || riffSize == 0xffffffff || (juce::int64) riffSize + 8 <= dataStart;
    return dataSize == 0xffffffff || (dataSize == 0 && riffOpen);
}

/** Takes in the data chunk at the offset; false when the walk ends there, as it does where the
    audio runs to the end of the file. */
bool readDataChunk (WavHeader& header, juce::int64 at, juce::uint32 size, juce::uint32 riffSize,
                    const std::optional<juce::uint64>& ds64DataBytes, juce::int64 length)
{
    if (header.dataBytes)
    {
        header.secondDataAt = at;
        return false;
    }

    header.dataSizeAt = at + 4;
    header.dataStart = at + 8;
    header.dataBytes = size == 0xffffffff && ds64DataBytes ? *ds64DataBytes : size;
    header.sizeLeftOpen = ! ds64DataBytes && isSizeLeftOpen (size, riffSize, header.dataStart, length);

    // Past an RF64 data chunk the next chunk is where ds64 says, not where its size field does.
    return ! header.sizeLeftOpen && ! ds64DataBytes && header.dataStart + (juce::int64) size < length;
}

/** Walks the chunk headers of the whole file (a bounded number of them): libsndfile quietly reads
    only the frames present and names no malformed chunk; this is what lets the user hear why. */
WavHeader readWavHeader (int descriptor, juce::int64 length)
{
    unsigned char riff[12];
    WavHeader header;

    if (readAt (descriptor, riff, 12, 0) != 12 || std::memcmp (riff + 8, "WAVE", 4) != 0
        || (std::memcmp (riff, "RIFF", 4) != 0 && std::memcmp (riff, "RF64", 4) != 0 && std::memcmp (riff, "BW64", 4) != 0))
        return header;

    header.found = true;
    const auto riffSize = le32 (riff + 4);
    std::optional<juce::uint64> ds64DataBytes;
    juce::int64 at = 12;

    for (int chunks = 0; chunks < 4096; ++chunks)
    {
        unsigned char chunk[8], payload[40] {};

        if (readAt (descriptor, chunk, 8, at) != 8)
        {
            // The file ends, or ends inside a chunk's header, before any data chunk.
            if (! header.dataBytes)
                header.cutAt = length;

            break;
        }

        // As much of the payload as the format and ds64 chunks use.
        const auto size = le32 (chunk + 4);
        const auto available = juce::jmax<juce::int64> (0, readAt (descriptor, payload, juce::jmin<juce::int64> (size, 40), at + 8));

        if (std::memcmp (chunk, "ds64", 4) == 0 && available >= 16)
            ds64DataBytes = le64 (payload + 8);
        else if (std::memcmp (chunk, "fmt ", 4) == 0)
            readFormatChunk (header, payload, available);
        else if (std::memcmp (chunk, "data", 4) == 0 && ! readDataChunk (header, at, size, riffSize, ds64DataBytes, length))
            break;

        at += 8 + (juce::int64) size + (size & 1);
    }

    return header;
}

juce::String describeWavEncoding (int tag)
{
    switch (tag)
    {
        case 0x0001: return "PCM";
        case 0x0002: return "Microsoft ADPCM";
        case 0x0003: return "IEEE float";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG audio";
        case 0x0055: return "MPEG layer 3";
        case 0x0092: return "Dolby AC-3";
        case 0x0160:
        case 0x0161:
        case 0x0162:
        case 0x0163: return "Windows Media Audio";
        case 0x2000: return "AC-3";
        default: return "an unknown encoding";
    }
}

/** Opens only a regular file (a link is followed): a FIFO would block the open, a device never end. */
int openRegularFile (const juce::String& name)
{
    const auto descriptor = FileNames::openRegularFile (name);

    if (descriptor >= 0)
        return descriptor;

    if (errno == EINVAL)
        throw failure (name + " is not a regular file");

    throw failure (errno == ENOENT ? "no input file " + name : "cannot read " + name + ": " + juce::String::fromUTF8 (std::strerror (errno)));
}

juce::String describeCut (const WavHeader& header, const juce::String& shownName)
{
    return shownName + " ends after " + juce::String (header.cutAt) + " bytes, inside its header: it holds no audio";
}

/** What is malformed in a header libsndfile refused, when the walk over it can tell. */
juce::String describeMalformedHeader (const WavHeader& header, const juce::String& shownName)
{
    if (header.cutAt >= 0)
        return describeCut (header, shownName);

    if (header.secondDataAt >= 0)
        return shownName + " has a malformed header: a second data chunk at byte " + juce::String (header.secondDataAt);

    if (! header.formatFound)
        return shownName + " has a malformed header: no format chunk";

    if (header.channels == 0)
        return shownName + " has a malformed header: its format chunk gives 0 channels";

    return {};
}

[[noreturn]] void refuseUnreadable (const WavHeader& header, const juce::String& shownName)
{
    const juce::String reason = juce::String::fromUTF8 (sf_strerror (nullptr));

    if (header.found)
        if (const auto malformed = describeMalformedHeader (header, shownName); malformed.isNotEmpty())
            throw failure (malformed);

    if (header.found && header.formatTag != 0)
        throw failure (shownName + " holds " + describeWavEncoding (header.formatTag) + " (WAV format tag 0x"
                       + juce::String::toHexString (header.formatTag).paddedLeft ('0', 4)
                       + "), which this tool cannot decode: " + reason);

    throw failure (shownName + " is not an audio file this tool can read: " + reason);
}

/** The bytes of a frame in the encodings whose frames all take the same, as libsndfile reads them. */
int bytesPerFrame (const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return info.channels;
        case SF_FORMAT_PCM_16: return 2 * info.channels;
        case SF_FORMAT_PCM_24: return 3 * info.channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4 * info.channels;
        case SF_FORMAT_DOUBLE: return 8 * info.channels;
        default: return 0;
    }
}

/** The block align the header's own sample size and channels give, for the fixed-size encodings. */
int expectedBlockAlign (const WavHeader& header)
{
    const auto fixedSize = header.formatTag == 1 || header.formatTag == 3 || header.formatTag == 6 || header.formatTag == 7;
    return fixedSize && header.bitsPerSample > 0 ? (header.bitsPerSample + 7) / 8 * header.channels : 0;
}

juce::StringArray describeHeader (const WavHeader& header, const SF_INFO& info, juce::int64 numFrames, const juce::String& shownName)
{
    juce::StringArray warnings;
    const auto frameBytes = bytesPerFrame (info);

    if (header.sizeLeftOpen)
        warnings.add ("the header of " + shownName + " gives its data a size of " + (*header.dataBytes == 0 ? "0" : "0xFFFFFFFF")
                      + ", as a recording that was never finished leaves it; rendering the " + juce::String (numFrames)
                      + " frames that follow it as the data");
    else if (header.dataBytes && frameBytes > 0 && *header.dataBytes / (juce::uint64) frameBytes > (juce::uint64) numFrames)
        warnings.add ("the header of " + shownName + " claims "
                      + juce::String ((juce::int64) juce::jmin<juce::uint64> (*header.dataBytes / (juce::uint64) frameBytes, (juce::uint64) 1 << 62))
                      + " frames, but the file holds only " + juce::String (numFrames) + "; rendering the frames present");

    if (const auto expected = expectedBlockAlign (header); expected > 0 && header.blockAlign != expected)
        warnings.add ("the format chunk of " + shownName + " gives a block align of " + juce::String (header.blockAlign)
                      + " bytes, where " + juce::String (header.bitsPerSample) + "-bit " + (header.channels == 1 ? "mono" : "stereo")
                      + " frames take " + juce::String (expected));

    if (numFrames == 0)
        warnings.add (shownName + " holds no audio");

    return warnings;
}

InputFile::View& viewOf (void* user)
{
    return *static_cast<InputFile::View*> (user);
}

sf_count_t viewLength (void* user)
{
    return viewOf (user).length;
}

sf_count_t viewSeek (sf_count_t offset, int whence, void* user)
{
    auto& view = viewOf (user);
    const auto base = whence == SEEK_CUR ? view.position : whence == SEEK_END ? view.length
                                                                              : 0;

    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > std::numeric_limits<juce::int64>::max() - base))
        return -1;

    return view.position = base + offset;
}

sf_count_t viewRead (void* destination, sf_count_t count, void* user)
{
    auto& view = viewOf (user);
    const auto got = readAt (view.descriptor, destination, count, view.position);

    if (got < 0)
    {
        view.readError = errno;
        return 0;
    }

    for (juce::int64 i = 0; i < 4; ++i)
        if (const auto at = view.patchAt + i - view.position; view.patchAt >= 0 && at >= 0 && at < got)
            static_cast<unsigned char*> (destination)[at] = view.patch[i];

    view.position += got;
    return got;
}

sf_count_t viewWrite (const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t viewTell (void* user)
{
    return viewOf (user).position;
}

SF_VIRTUAL_IO virtualIo { viewLength, viewSeek, viewRead, viewWrite, viewTell };

juce::int64 lengthOf (int descriptor)
{
    struct stat info
    {};
    return fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : 0;
}
} // namespace

InputFile::View::~View()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

InputFile::InputFile (const juce::String& name, int largestBlock)
    : shownName (name)
{
    view.descriptor = openRegularFile (name);
    view.length = lengthOf (view.descriptor);
    const auto header = readWavHeader (view.descriptor, view.length);

    if (header.sizeLeftOpen)
    {
        view.patchAt = header.dataSizeAt;
        const auto present = (juce::uint32) juce::jmin<juce::int64> (view.length - header.dataStart, 0xffffffff);
        for (int i = 0; i < 4; ++i)
            view.patch[i] = (unsigned char) (present >> (8 * i));
    }

    SF_INFO info {};
    sound.reset (sf_open_virtual (&virtualIo, SFM_READ, &info, &view));

    if (sound == nullptr)
        refuseUnreadable (header, name);

    if (header.cutAt >= 0 && info.frames <= 0)
        throw failure (describeCut (header, name));

    if (info.channels < 1 || info.channels > 2)
        throw failure (name + " has " + juce::String (info.channels) + " channels; only mono and stereo are supported");

    if (info.samplerate < lowestSampleRate || info.samplerate > highestSampleRate)
        throw failure (name + " has a sample rate of " + juce::String (info.samplerate) + " Hz; the processor runs at 8 kHz to 768 kHz");

    numChannels = info.channels;
    sampleRate = info.samplerate;
    numFrames = juce::jmax<juce::int64> (0, info.frames);
    headerWarnings = describeHeader (header, info, numFrames, name);
    interleaved.allocate ((size_t) largestBlock * (size_t) numChannels, true);
}

void InputFile::Closer::operator() (sf_private_tag* file) const
{
    sf_close (file);
}

int InputFile::read (juce::AudioBuffer<float>& block, int numFramesWanted)
{
    const auto got = (int) juce::jmax<sf_count_t> (0, sf_readf_float (sound.get(), interleaved, numFramesWanted));
    checkRead (got, numFramesWanted);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getWritePointer (channel);

        for (int frame = 0; frame < got; ++frame)
            samples[frame] = interleaved[frame * numChannels + channel];
    }

    framesRead += got;
    return got;
}

/** Tells a failure from the plain end of the data. A decoder that fails with bytes still unread,
    that goes on giving frames after it failed, or that stops early in a file which still holds its
    last frame met damage inside the file: what it gives from there is not the recording. One that
    fails where the file stops met a file that was cut short, or damaged as good as there. */
void InputFile::checkRead (int got, int wanted)
{
    const auto libraryFailed = sf_error (sound.get()) != SF_ERR_NO_ERROR;
    const auto damaged = [this] {
        return failure ("decoding " + shownName + " failed at frame " + juce::String (*failedAtFrame) + " of " + juce::String (numFrames)
                        + " (" + earlyEndReason + "): the file is damaged there");
    };

    if (view.readError != 0)
        throw failure ("cannot read " + shownName + " after frame " + juce::String (framesRead + got) + ": " + describeFileError (view.readError));

    if ((got < wanted || libraryFailed) && lengthOf (view.descriptor) < view.length)
        throw failure (shownName + " was cut short while it was read, after frame " + juce::String (framesRead + got));

    if (failedAtFrame && got > 0)
        throw damaged();

    if (libraryFailed && ! failedAtFrame)
    {
        failedAtFrame = framesRead;
        earlyEndReason = juce::String::fromUTF8 (sf_strerror (sound.get()));
    }

    if (failedAtFrame && (view.position < view.length || (got < wanted && holdsItsLastFrame())))
        throw damaged();
}

/** Whether a fresh reading of the file reaches the last frame its header promised. */
bool InputFile::holdsItsLastFrame() const
{
    View probe;
    probe.descriptor = ::dup (view.descriptor);
    probe.length = view.length;
    probe.patchAt = view.patchAt;
    std::memcpy (probe.patch, view.patch, sizeof (probe.patch));

    SF_INFO info {};
    const std::unique_ptr<sf_private_tag, Closer> fresh (probe.descriptor >= 0 ? sf_open_virtual (&virtualIo, SFM_READ, &info, &probe) : nullptr);
    float frame[2];
    return fresh != nullptr && numFrames > 0 && sf_seek (fresh.get(), numFrames - 1, SEEK_SET) >= 0
           && sf_readf_float (fresh.get(), frame, 1) == 1;
}
