#pragma once

#include <stdexcept>

/** A failure that ends the run with its message on one line and a non-zero exit status. */
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
