#include "core/SoundRenders.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <set>

// Renders every golden case with every kernel set this processor has and rewrites the kept fingerprints,
// saying which changed. A render whose envelope left the rounding bound has a new sound: its envelope is
// replaced and the digests of other builds are dropped, since they describe the old one. A render within the
// bound keeps its envelope and takes this build's digest beside the others.
namespace
{
/** What became of one stored render, made with the set chosen now; "unchanged" or how it changed. */
std::string update (soundrenders::Store& store, const soundrenders::GoldenCase& golden)
{
    auto now = soundrenders::fingerprint (soundrenders::render (golden.setting, golden.sampleRate));
    const auto key = soundrenders::referenceKey();
    const auto stored = store.find (golden.name);

    if (stored == store.end())
    {
        store[golden.name] = std::move (now);
        return "new";
    }

    if (! soundrenders::outsideRoundingBound (stored->second, now).empty())
    {
        stored->second = std::move (now);
        return "new sound";
    }

    auto& digests = stored->second.digests;
    const auto digest = digests.find (key);
    const std::string what = digest == digests.end()                  ? "digest added"
                             : digest->second != now.digests.at (key) ? "digest changed within the rounding bound"
                                                                      : "unchanged";
    digests[key] = now.digests.at (key);
    return what;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto file = soundrenders::storeFile();
    auto store = soundrenders::readStore (file);
    std::set<std::string> rendered;
    int changed = 0;

    for (const auto* kernels : simd::availableKernels())
    {
        const soundrenders::ScopedKernels chosen (*kernels);

        for (const auto& golden : soundrenders::goldenCases())
        {
            if (const auto what = update (store, golden); what != "unchanged")
            {
                std::cout << golden.name << " (" << soundrenders::referenceKey() << "): " << what << "\n";
                ++changed;
            }

            rendered.insert (golden.name);
        }
    }

    for (auto stored = store.begin(); stored != store.end();)
    {
        if (rendered.count (stored->first) != 0)
        {
            ++stored;
            continue;
        }

        std::cout << stored->first << ": dropped, no longer rendered\n";
        ++changed;
        stored = store.erase (stored);
    }

    soundrenders::writeStore (file, store);
    std::cout << changed << " changes to " << store.size() << " renders, in " << file.getFullPathName() << "\n";
    return 0;
}
