#include "presets/PresetBar.h"
#include "presets/PresetLibrary.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
/** A bare X server (Xvfb, no window manager) answers some of JUCE's window requests with errors
    that do no harm but end the program by default. */
void ignoreHarmlessXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setErrorHandler = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")))
            setErrorHandler ([] (void*, void*) { return 0; });
}

/** Delivers the messages waiting, as the message loop would. */
void deliverWaitingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {}
}

/** A home of its own whose presets folder holds that many presets, removed at the end. */
class HomeWithPresets
{
public:
    explicit HomeWithPresets (int count)
    {
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        const auto presets = PresetLibrary::getPresetsFolder();

        for (int i = 0; i < count; ++i)
            presets.getChildFile (juce::String::formatted ("Preset %05d.vesper", i)).replaceWithText ("x");
    }

    ~HomeWithPresets() { folder.deleteRecursively(); }

private:
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("vesper-bench-home-" + juce::String (::getpid()), {}, false);
};

/** What the preset bar does before the menu shows: the folder listed, the menu built. */
void BM_PresetMenuBuild (benchmark::State& state)
{
    const HomeWithPresets home ((int) state.range (0));

    for (auto _ : state)
    {
        const auto presets = PresetLibrary::listUserPresets();
        auto menu = PresetBar::buildPresetMenu (presets);
        benchmark::DoNotOptimize (menu);
    }
}

/** What the user waits for after the click: the folder listed, the menu built, its window on the
    screen and painted once. Needs a display (Xvfb will do). */
void BM_PresetMenuOpen (benchmark::State& state)
{
    if (juce::Desktop::getInstance().isHeadless())
    {
        state.SkipWithError ("no display");
        return;
    }

    ignoreHarmlessXErrors();
    const HomeWithPresets home ((int) state.range (0));
    juce::Component owner;
    owner.setBounds (100, 100, 400, 300);
    owner.addToDesktop (0);
    owner.setVisible (true);

    for (auto _ : state)
    {
        const auto presets = PresetLibrary::listUserPresets();
        auto menu = PresetBar::buildPresetMenu (presets);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&owner));
        deliverWaitingMessages();

        auto& desktop = juce::Desktop::getInstance();
        auto* window = desktop.getComponent (desktop.getNumComponents() - 1);
        benchmark::DoNotOptimize (window->createComponentSnapshot (window->getLocalBounds()));

        state.PauseTiming();
        juce::PopupMenu::dismissAllActiveMenus();
        deliverWaitingMessages();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (BM_PresetMenuBuild)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetMenuOpen)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
