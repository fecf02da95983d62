#pragma once

/** Everything the engine needs for one block, filled by the processor from the parameter values through
    the rows of the parameter table (percentages already divided by 100, switches already decided). The
    declared values below are not what a user hears; the parameters' defaults are defaultChainSettings() in
    core/Parameters.h. */
struct ChainSettings
{
    float wall = 0.5f;
    float tone = 0.5f;
    float satDrive = 1.0f;
    float bite = 1.0f;
    float fuzzFilter = 0.5f;
    float fuzzVol = 0.0f;   // dB
    float ampBass = 0.0f;   // dB
    float ampTreble = 0.0f; // dB
    float glide = 1.0f;
    float shimmer = 1.0f;
    float duck = 1.0f;
    float trem = 0.0f;
    bool freeze = false;
    bool swell = false;
    float chDepth = 1.0f;
    float chRate = 1.0f;
    float dlyTime = 420.0f; // ms
    float dlyFb = 1.0f;
    float dlyMix = 1.0f;
    float revSize = 1.0f;
    float revDecay = 1.0f;
    float revMix = 1.0f;
    float preDly = 1.0f;
    float tilt = 0.0f;         // dB
    float outTrim = 0.0f;      // dB
    float gateThresh = -65.0f; // dB
    float subLevel = 0.0f;
    float subTone = 0.5f;
    float swellTime = 0.8f; // s
    float tapeWow = 0.0f;
    float tapeFlut = 0.0f;
    float width = 1.0f;
    bool gateOn = false;
    bool subOn = false;
    bool fuzzOn = true;
    bool ampOn = true;
    bool glideOn = true;
    bool smearOn = true;
    bool delayOn = true;
    bool reverbOn = true;
    bool shimmerOn = true;
    bool tremOn = true;
    bool tapeOn = false;
};
