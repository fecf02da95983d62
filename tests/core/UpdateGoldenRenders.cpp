#include "core/SoundRenders.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Renders every golden case with this build and rewrites the kept fingerprints, saying which changed. A render
// whose envelope left the rounding bound has a new sound: its envelope is replaced and the digests of other
// builds are dropped, since they describe the old one. A render within the bound keeps its envelope and takes
// this build's digest beside the others.
int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto file = soundrenders::storeFile();
    const auto key = soundrenders::referenceKey();
    auto old = soundrenders::readStore (file);
    soundrenders::Store updated;
    int changed = 0;

    for (const auto& golden : soundrenders::goldenCases())
    {
        auto now = soundrenders::fingerprint (soundrenders::render (golden.setting, golden.sampleRate));
        const auto before = old.find (golden.name);
        const char* what = "unchanged";

        if (before == old.end())
            what = "new";
        else if (! soundrenders::outsideRoundingBound (before->second, now).empty())
            what = "new sound";
        else
        {
            const auto digest = before->second.digests.find (key);
            what = digest == before->second.digests.end() ? "digest added" : digest->second != now.digests[key] ? "digest changed within the rounding bound"
                                                                                                                : "unchanged";
            before->second.digests[key] = now.digests[key];
            now = before->second;
        }

        if (std::string (what) != "unchanged")
        {
            std::cout << golden.name << ": " << what << "\n";
            ++changed;
        }

        updated[golden.name] = std::move (now);
        old.erase (golden.name);
    }

    for (const auto& [name, print] : old)
    {
        std::cout << name << ": dropped, no longer rendered\n";
        ++changed;
    }

    soundrenders::writeStore (file, updated);
    std::cout << changed << " of " << updated.size() << " renders changed (" << key << " build), in " << file.getFullPathName() << "\n";
    return 0;
}
