#pragma once

#include "Arguments.h"

/** Renders the input through the processor, block by block as a host does, into the output;
    throws RenderError naming the cause of any failure, and then leaves no file behind. */
void render (const Options& options);
