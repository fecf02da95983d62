#include "core/VesperProcessor.h"
#include "editor/DevelopingPhoto.h"

#include <benchmark/benchmark.h>

namespace
{
/** JUCE's GUI for the whole program. Its list of objects deleted at shutdown is a function-local
    static; making it exist inside this constructor keeps it alive until this object's destructor
    has emptied it. */
struct EditorLookBenchGui
{
    EditorLookBenchGui()
    {
        struct ShutdownListPrimer : juce::DeletedAtShutdown {};
        delete new ShutdownListPrimer();
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

const EditorLookBenchGui editorLookBenchGui;

// One rebuild of the editor's photo card (368 x 368, developed at 736 x 736) at the default
// macros, which soften the picture: the cost of a macro move past 2 %.
void BM_PhotoCardDevelop (benchmark::State& state)
{
    VesperProcessor processor;
    auto images = loadEditorImages();
    DevelopingPhoto card (processor, &images);
    card.setSize (368, 368);

    for (auto _ : state)
    {
        card.develop();
        benchmark::DoNotOptimize (card.getDevelopedImage().getPixelData());
    }
}
BENCHMARK (BM_PhotoCardDevelop)->Unit (benchmark::kMillisecond);

// Its parts, so that a regression points at its cause.
void BM_PhotoScale (benchmark::State& state)
{
    const auto photo = loadEditorImages().photo;
    for (auto _ : state)
        benchmark::DoNotOptimize (developPhoto (photo, 736, 736, 0.72f, 0.0f).getPixelData());
}
BENCHMARK (BM_PhotoScale)->Unit (benchmark::kMillisecond);

void BM_PhotoGrade (benchmark::State& state)
{
    auto work = loadEditorImages().photo.rescaled (736, 736).convertedToFormat (juce::Image::ARGB);
    for (auto _ : state)
        gradePhoto (work, work, 0.72f, 0.45f);
}
BENCHMARK (BM_PhotoGrade)->Unit (benchmark::kMillisecond);

void BM_EditorImagesLoad (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (loadEditorImages().photo.getPixelData());
}
BENCHMARK (BM_EditorImagesLoad)->Unit (benchmark::kMillisecond);
} // namespace
