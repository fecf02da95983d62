#pragma once

#include <vector>

/** A plain value for one parameter, in that parameter's own units. */
struct ParameterSetting
{
    const char* id;
    float value;
};

/** A named sound: the listed settings on top of every parameter's default. */
struct FactoryProgram
{
    const char* name;
    std::vector<ParameterSetting> values;
};

/** The eleven factory programs, in menu order; built once, shared by every instance. */
const std::vector<FactoryProgram>& getFactoryPrograms();
