#include "fuzz/HostFuzzSupport.h"
#include "packaging/Vst3Host.h"

#include <limits>
#include <memory>

// A host that calls the built VST3 module in any order with any values: setup and activation at
// any rate and block size, blocks of any length (longer than announced, empty), parameter changes
// and controller edits of any value (not finite included), parameter flushes, state saved and
// restored or replaced by any bytes. The module never crashes and every block comes out finite.
//
// The input is a sequence of operations, each an operation byte and its arguments.
namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double rates[] = { 48000.0, 44100.0, 96000.0, 8000.0, 768000.0, 22050.0, 0.0, -1.0,
                             std::numeric_limits<double>::quiet_NaN(), infinity, 1.0e9, 7999.0 };
constexpr int blockSizes[] = { 64, 256, 1, 512, 4096, 32, 0, -1, 3, 8192 };
constexpr double specialValues[] = { std::numeric_limits<double>::quiet_NaN(), infinity, -infinity, 0.0, 1.0, -0.5, 1.5, 1.0e30 };

template <typename Value, size_t size>
Value pick (const Value (&values)[size], uint8_t byte)
{
    return values[byte % size];
}

class Operations
{
public:
    Operations (const uint8_t* d, size_t n) : data (d),
                                              remaining (n) {}

    bool done() const noexcept { return remaining == 0; }

    uint8_t byte()
    {
        if (remaining == 0)
            return 0;
        --remaining;
        return *data++;
    }

    int frames() { return (byte() | (byte() << 8)) % (hostfuzzing::longestBlock + 1); }

    /** A normalised value: one of the special values, or an even step of 0..1. */
    double value()
    {
        const auto chooser = byte();
        return chooser < 64 ? pick (specialValues, chooser) : (double) (chooser - 64) / 191.0;
    }

    std::vector<char> bytes (size_t count)
    {
        count = std::min (count, remaining);
        std::vector<char> taken (data, data + count);
        data += count;
        remaining -= count;
        return taken;
    }

private:
    const uint8_t* data;
    size_t remaining;
};

struct Session
{
    vst3host::Module module { VESPER_VST3_BUNDLE };
    vst3host::HostApplication host;
    hostfuzzing::StereoBuffers buffers;
};

Session& session()
{
    static auto* shared = [] {
        auto* s = new Session();
        if (! s->module.isLoaded())
            hostfuzzing::fail ("the VST3 module did not load");
        return s;
    }();
    return *shared;
}

Steinberg::Vst::ParamID parameterId (vst3host::Instance& instance, uint8_t byte)
{
    Steinberg::Vst::ParameterInfo info {};
    instance.controller->getParameterInfo (byte % instance.controller->getParameterCount(), info);
    return info.id;
}

void addChanges (vst3host::Instance& instance, Operations& ops, vst3host::ParameterChanges& changes)
{
    for (auto count = ops.byte() % 4; count > 0; --count)
        changes.set (parameterId (instance, ops.byte()), ops.value());
}

void processBlock (Session& s, vst3host::Instance& instance, Operations& ops)
{
    const auto frames = ops.frames();
    vst3host::ParameterChanges changes;
    addChanges (instance, ops, changes);

    for (auto& channel : s.buffers.output)
        std::fill (channel.begin(), channel.end(), 0.0f);

    if (instance.process (const_cast<float* const*> (s.buffers.inputs), s.buffers.outputs, frames, &changes)
        && ! s.buffers.outputIsFinite (frames))
        hostfuzzing::fail ("a block came out not finite");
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
    vst3host::Instance instance (s.module, s.host);
    if (! instance.isReady())
        hostfuzzing::fail ("no instance");

    Operations ops (data, size);
    auto saved = instance.getState();

    while (! ops.done())
    {
        switch (ops.byte() % 7)
        {
            case 0:
            {
                const auto rate = pick (rates, ops.byte());
                const auto blockSize = pick (blockSizes, ops.byte());
                instance.stopProcessing();
                instance.startProcessing (rate, blockSize);
                break;
            }
            case 1: processBlock (s, instance, ops); break;
            case 2:
            {
                vst3host::ParameterChanges changes;
                addChanges (instance, ops, changes);
                instance.flushParameters (changes);
                break;
            }
            case 3: instance.setState (saved); break;
            case 4: saved = instance.getState(); break;
            case 5: instance.setState (ops.bytes (ops.byte() * 4u)); break;
            default: instance.controller->setParamNormalized (parameterId (instance, ops.byte()), ops.value()); break;
        }
    }

    return 0;
}
