#include "core/SoundRenders.h"
#include "dsp/KernelCases.h"

#include <gtest/gtest.h>

#include <iostream>
#include <tuple>

// The sound under test: each golden render, made with every kernel set this processor has, against the
// fingerprint kept in the tree, exactly where a digest of that set and this build is kept, and within the
// rounding bound everywhere. An intended change of the sound rewrites them with tools/update-golden-renders.sh,
// in the same commit.

namespace
{
using kernelcases::KernelCase;
using soundrenders::GoldenCase;

class GoldenRender : public testing::TestWithParam<std::tuple<GoldenCase, KernelCase>>
{};

TEST_P (GoldenRender, MatchesTheStoredSound)
{
    static const auto store = soundrenders::readStore (soundrenders::storeFile());
    const auto& [golden, kernels] = GetParam();
    const auto stored = store.find (golden.name);
    ASSERT_NE (stored, store.end()) << "no stored render " << golden.name << " in " << soundrenders::storeFile().getFullPathName()
                                    << ": tools/update-golden-renders.sh writes it";

    const soundrenders::ScopedKernels chosen (*kernels.kernels);
    const auto now = soundrenders::fingerprint (soundrenders::render (golden.setting, golden.sampleRate));

    const auto outside = soundrenders::outsideRoundingBound (stored->second, now);
    EXPECT_TRUE (outside.empty()) << golden.name << " sounds otherwise than its stored render in " << outside.size()
                                  << " windows, the first: " << (outside.empty() ? "" : outside.front());

    const auto key = soundrenders::referenceKey();

    if (const auto digest = stored->second.digests.find (key); digest != stored->second.digests.end())
        EXPECT_EQ (now.digests.at (key), digest->second)
            << golden.name << " is no longer bit for bit its stored render in a " << key << " build";
    else
        std::cout << "no digest of " << golden.name << " is kept for a " << key << " build: compared within the rounding bound only\n";
}

INSTANTIATE_TEST_SUITE_P (Golden, GoldenRender,
                          testing::Combine (testing::ValuesIn (soundrenders::goldenCases()), testing::ValuesIn (kernelcases::available())),
                          [] (const auto& test) { return std::get<0> (test.param).name + "_" + std::get<1> (test.param).name; });
} // namespace
