#include "core/CabinetFile.h"

#include "core/io/SafeFile.h"
#include "core/io/WavReader.h"

#include <algorithm>

namespace
{
/** The response keeps at most 1024 taps, a few tens of milliseconds of the file; 16 MiB holds half
    a minute of 96 kHz stereo 24-bit audio with its metadata, far more than any cabinet measurement,
    while a hostile file costs no more than that to read. */
constexpr size_t maxCabinetFileBytes = 16 << 20;
} // namespace

juce::File CabinetFile::location()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Torvik Audio")
        .getChildFile ("Vesper")
        .getChildFile ("IR")
        .getChildFile ("cab.wav");
}

CabinetRecording CabinetFile::read (double hostRate)
{
    // Read without JUCE's WAV reader, which hands metadata chunks to its XML reader.
    auto bytes = SafeFile::readRegularFile (location(), maxCabinetFileBytes);

    if (! bytes)
        return {};

    const auto reader = WavReader::read (std::move (*bytes));

    if (! reader)
        return {};

    // Only the samples the taps are made of are decoded, however long the file is.
    CabinetRecording recording;
    recording.sampleRate = reader->getSampleRate();
    const auto used = AmpCabinet::recordingSamplesUsed (recording.sampleRate, hostRate);
    recording.samples.resize ((size_t) std::min<juce::int64> (reader->getLengthInFrames(), (juce::int64) used));

    for (size_t i = 0; i < recording.samples.size(); ++i)
        recording.samples[i] = reader->getSample (0, (juce::int64) i);

    return recording;
}
