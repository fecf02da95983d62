// vesper-render: runs an audio file through the plug-in's processor, block by block, the way a host does.

#include "Arguments.h"
#include "Render.h"
#include "RenderError.h"
#include "TemporaryFiles.h"

#include "core/FactoryPrograms.h"
#include "core/Parameters.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
void listParameters()
{
    for (const auto& info : parameterTable())
    {
        std::cout << info.id << "\t" << info.name << "\t";

        // A switch's default prints as 1 only when it is above 0.5, so exactly 0.5 prints as 0.
        if (info.isSwitch())
            std::cout << "switch (0 or 1), default " << (info.defaultValue > 0.5f ? 1 : 0) << "\n";
        else
            std::cout << info.start << " to " << info.end << ", default " << info.defaultValue << "\n";
    }
}

void listPrograms()
{
    const auto& programs = getFactoryPrograms();

    // The number printed is the zero-based index into the table, so the first program is 0.
    for (size_t i = 0; i < programs.size(); ++i)
        std::cout << i << "\t" << programs[i].name << "\n";
}

// Returns the exit status on success; failures leave as exceptions for main to report. Help wins
// over version, and version over the lists.
int run (const juce::StringArray& args)
{
    const auto options = parseArguments (args);

    if (options.help)
    {
        std::cout << usage;
        return 0;
    }

    if (options.version)
    {
        std::cout << "vesper-render (" << JucePlugin_Name << ") " << JucePlugin_VersionString << "\n"
                  << "Built with " << juce::SystemStats::getJUCEVersion() << "\n";
        return 0;
    }

    // Both lists can be asked for together; parameters then come first.
    if (options.listParams || options.listPrograms)
    {
        if (options.listParams)
            listParameters();

        if (options.listPrograms)
            listPrograms();

        return 0;
    }

    // Requests that only print have returned by now, so they install no handlers and start no
    // message manager.
    TemporaryFiles::removeOnSignals();
    // The parameter tree runs a timer, which needs the message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    render (options);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const RenderError& error)
    {
        // Unwinding has already destroyed run's JUCE initialiser here. Errors go to stderr, apart
        // from the listings on stdout.
        std::cerr << "vesper-render: " << error.what() << std::endl;
        return 1;
    }
}
