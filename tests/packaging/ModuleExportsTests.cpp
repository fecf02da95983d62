#include "Vst3Host.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <set>

// A plug-in module lends the host's process its format's entry points and nothing else: no resource
// or template instance of its own can stand in for another module's, or be replaced by one.
namespace
{
std::set<std::string> exportedSymbols (const juce::File& module)
{
    juce::ChildProcess nm;
    if (! nm.start (juce::StringArray { "nm", "-D", "--defined-only", module.getFullPathName() }))
        return { "(nm did not start)" };
    juce::StringArray lines;
    lines.addLines (nm.readAllProcessOutput());
    nm.waitForProcessToFinish (30000);
    if (nm.getExitCode() != 0)
        return { "(nm failed)" };

    std::set<std::string> symbols;
    for (const auto& line : lines)
        if (const auto fields = juce::StringArray::fromTokens (line, " ", ""); fields.size() == 3)
            symbols.insert (fields[2].toStdString());
    return symbols;
}

juce::File lv2Module()
{
    const auto found = juce::File (VESPER_LV2_BUNDLE).findChildFiles (juce::File::findFiles, false, "*.so");
    return found.isEmpty() ? juce::File() : found.getFirst();
}

TEST (ModuleExports, EachModuleExportsOnlyItsFormatsEntryPoints)
{
    const std::pair<juce::File, std::set<std::string>> modules[] = {
        { juce::File (vst3host::moduleFileInBundle (VESPER_VST3_BUNDLE)), { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
        { lv2Module(), { "lv2_descriptor", "lv2ui_descriptor" } },
    };
    for (const auto& [module, entryPoints] : modules)
    {
        ASSERT_TRUE (module.existsAsFile()) << module.getFullPathName();
        EXPECT_EQ (exportedSymbols (module), entryPoints) << module.getFullPathName();
    }
}
} // namespace
