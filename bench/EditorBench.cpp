#include "core/VesperProcessor.h"
#include "editor/VesperEditor.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** What a user waits for when the window opens: the editor is built (images decoded, photo
    developed, every control bound) and the front card is painted once, children included. Its
    larger parts have benchmarks of their own: BM_EditorImagesLoad and BM_PhotoDevelopAfresh. */
void BM_EditorOpen (benchmark::State& state)
{
    VesperProcessor processor;

    for (auto _ : state)
    {
        VesperEditor editor (processor);
        auto frame = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (frame);
    }

    state.SetLabel ("construction and first paint of the front card");
}

/** One repaint of the front card, as while the theme eases or a knob turns. */
void BM_EditorFrontRepaint (benchmark::State& state)
{
    VesperProcessor processor;
    VesperEditor editor (processor);
    juce::Image frame (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (frame);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_EditorOpen)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_EditorFrontRepaint)->Unit (benchmark::kMillisecond);
