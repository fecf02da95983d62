#include "core/VesperProcessor.h"
#include "editor/DevelopingPhoto.h"
#include "editor/PngDecoding.h"

#include <BinaryData.h>

#include <benchmark/benchmark.h>

namespace
{
// One rebuild of the editor's photo card (368 x 368, developed at 736 x 736) at the default
// macros, which soften the picture: the cost of a macro move past 2 %, which reuses the photo
// scaled for the card.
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

// The first development for a size, the photo scaled afresh: what opening an editor costs.
void BM_PhotoDevelopAfresh (benchmark::State& state)
{
    const auto photo = loadEditorImages().photo;
    for (auto _ : state)
        benchmark::DoNotOptimize (developPhoto (photo, 736, 736, 0.6f, 0.45f).getPixelData());
}
BENCHMARK (BM_PhotoDevelopAfresh)->Unit (benchmark::kMillisecond);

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

// One shipped picture decoded by the editor's decoder, and by the framework's reader beside it.
void BM_PngDecode (benchmark::State& state, const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    for (auto _ : state)
        benchmark::DoNotOptimize (decodePng (data, (size_t) size).getPixelData());
}
BENCHMARK_CAPTURE (BM_PngDecode, photo, "photo_png")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_PngDecode, paper, "front_card_png")->Unit (benchmark::kMillisecond);

void BM_FrameworkPngDecode (benchmark::State& state, const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (data, (size_t) size).getPixelData());
}
BENCHMARK_CAPTURE (BM_FrameworkPngDecode, photo, "photo_png")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_FrameworkPngDecode, paper, "front_card_png")->Unit (benchmark::kMillisecond);

// The whole set as an editor loads it: both pictures (the paper on a second thread), the grain.
void BM_EditorImagesLoad (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (loadEditorImages().photo.getPixelData());
}
BENCHMARK (BM_EditorImagesLoad)->Unit (benchmark::kMillisecond);
} // namespace
