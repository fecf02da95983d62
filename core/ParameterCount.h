#pragma once

/** How many parameters the plug-in has of its own, the rows of the parameter table (checked against them where
    the table is written). A host sees them at indices 0 to numParameters - 1 and the wrapper's bypass after them.
    On its own here so that a host test that does not link the product can count with it. */
constexpr int numParameters = 45;
