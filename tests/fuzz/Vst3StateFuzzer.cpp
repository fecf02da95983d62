#include "fuzz/HostFuzzSupport.h"
#include "packaging/Vst3Host.h"

#include <memory>

// Any bytes a host hands the built VST3 module's component as its state, as a damaged project would:
// nothing is read outside them, whatever the component then saves it restores to itself, and a
// block processed in that state comes out finite.
namespace
{
struct Session
{
    vst3host::Module module { VESPER_VST3_BUNDLE };
    vst3host::HostApplication host;
    std::unique_ptr<vst3host::Instance> instance;
    hostfuzzing::StereoBuffers buffers;
};

Session& session()
{
    static auto* shared = [] {
        auto* s = new Session();
        s->instance = std::make_unique<vst3host::Instance> (s->module, s->host);
        if (! s->instance->isReady() || ! s->instance->startProcessing (48000.0, 64))
            hostfuzzing::fail ("the VST3 module did not load and start");
        return s;
    }();
    return *shared;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    hostfuzzing::runWithoutADisplay();
    session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& s = session();
    s.instance->setState ({ reinterpret_cast<const char*> (data), reinterpret_cast<const char*> (data) + size });

    const auto saved = s.instance->getState();
    if (! s.instance->setState (saved) || s.instance->getState() != saved)
        hostfuzzing::fail ("a saved component state did not restore to itself");

    if (! s.instance->process (const_cast<float* const*> (s.buffers.inputs), s.buffers.outputs, 64)
        || ! s.buffers.outputIsFinite (64))
        hostfuzzing::fail ("a block after the state came out incomplete or not finite");

    return 0;
}
