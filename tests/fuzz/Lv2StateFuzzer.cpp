#include "fuzz/HostFuzzSupport.h"
#include "packaging/Lv2Host.h"

#include <memory>
#include <string>

// Any text a saved LV2 session or preset may hold as the plug-in's state string, through the built
// bundle's state interface: nothing is allocated on a count the text does not back, whatever the
// plug-in then saves it restores to itself, and a block processed in that state comes out finite.
namespace
{
const std::string stateKey = "urn:torvik-audio:vesper:StateString";

struct Session
{
    lv2host::World world { VESPER_LV2_BUNDLE, "urn:torvik-audio:vesper" };
    std::unique_ptr<lv2host::Instance> instance;
    hostfuzzing::StereoBuffers buffers;
};

Session& session()
{
    static auto* shared = [] {
        auto* s = new Session();
        s->instance = std::make_unique<lv2host::Instance> (s->world, 48000.0, 64);
        if (! s->instance->isReady())
            hostfuzzing::fail ("the LV2 bundle did not instantiate");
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
    s.instance->restoreState ({ { stateKey, std::string (reinterpret_cast<const char*> (data), size) } });

    const auto saved = s.instance->saveState();
    if (! s.instance->restoreState (saved) || s.instance->saveState() != saved)
        hostfuzzing::fail ("a saved state did not restore to itself");

    s.instance->process (s.buffers.inputs[0], s.buffers.inputs[1], s.buffers.outputs[0], s.buffers.outputs[1], 64);
    if (! s.buffers.outputIsFinite (64))
        hostfuzzing::fail ("a block after the state came out not finite");

    return 0;
}
