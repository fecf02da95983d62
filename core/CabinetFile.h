#pragma once

#include "dsp/stages/AmpCabinet.h"

#include <juce_core/juce_core.h>

/** The user's measured cabinet, "cab.wav" in the Torvik Audio/Vesper/IR folder of the application data. */
namespace CabinetFile
{
juce::File location();

/** The file's first channel as far as the cabinet uses it at this host rate; an empty recording when there
    is no file, or none the WAV reader takes. */
CabinetRecording read (double hostRate);
} // namespace CabinetFile
