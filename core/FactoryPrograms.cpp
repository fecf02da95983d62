/*
 * Holds the factory sounds as lists of parameter ids with plain values and hands out one constant
 * list by reference. The ids are strings that the compiler does not check against the parameter
 * table, so an id changed there has to change here too.
 */
#include "core/FactoryPrograms.h"

const std::vector<FactoryProgram>& getFactoryPrograms()
{
    // The first call builds the list; later calls return the same one.
    static const std::vector<FactoryProgram> programs {
        { "Vesper", { { "wall", 45.0f }, { "tone", 60.0f } } },
        { "Muff", { { "wall", 30.0f }, { "tone", 55.0f } } },
        { "Chug", { { "wall", 20.0f }, { "tone", 62.0f }, { "gateThresh", -36.0f } } },
        { "Sludge", { { "wall", 48.0f }, { "tone", 78.0f }, { "bite", 1.2f } } },
        { "Tar", { { "wall", 45.0f }, { "tone", 72.0f }, { "subLevel", 90.0f }, { "subTone", 25.0f } } },
        { "Wizard", { { "wall", 60.0f }, { "tone", 92.0f }, { "bite", 1.25f }, { "subLevel", 75.0f } } },
        { "Monolith", { { "wall", 78.0f }, { "tone", 70.0f }, { "revSize", 1.5f }, { "revDecay", 1.6f } } },
        { "Funeral", { { "wall", 90.0f }, { "tone", 62.0f }, { "revSize", 1.7f }, { "revDecay", 2.0f } } },
        { "Abyss", { { "wall", 100.0f }, { "tone", 68.0f }, { "revSize", 1.9f }, { "revDecay", 2.2f } } },
        { "Freeze", { { "wall", 82.0f }, { "tone", 55.0f }, { "freeze", 1.0f } } },
        { "Black Water", { { "wall", 65.0f }, { "tone", 12.0f }, { "subLevel", 40.0f } } },
    };

    return programs;
}
