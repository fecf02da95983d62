#include "core/SoundRenders.h"

#include <gtest/gtest.h>

#include <iostream>

// The sound under test: each golden render against the fingerprint kept in the tree, exactly where a digest
// of this build's kernel set and compiler is kept, and within the rounding bound everywhere. An intended
// change of the sound rewrites them with tools/update-golden-renders.sh, in the same commit.

namespace
{
using soundrenders::GoldenCase;

class GoldenRender : public testing::TestWithParam<GoldenCase>
{};

TEST_P (GoldenRender, MatchesTheStoredSound)
{
    static const auto store = soundrenders::readStore (soundrenders::storeFile());
    const auto& golden = GetParam();
    const auto stored = store.find (golden.name);
    ASSERT_NE (stored, store.end()) << "no stored render " << golden.name << " in " << soundrenders::storeFile().getFullPathName()
                                    << ": tools/update-golden-renders.sh writes it";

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

INSTANTIATE_TEST_SUITE_P (Golden, GoldenRender, testing::ValuesIn (soundrenders::goldenCases()),
                          [] (const testing::TestParamInfo<GoldenCase>& test) { return test.param.name; });
} // namespace
