#pragma once

#include <stdexcept>
#include <string>

namespace glimmerbox::render
{
// A failure the user has to fix: main() prints its message as the one-line error and exits 1.
struct CommandError : std::runtime_error
{
    explicit CommandError (const std::string& message) : std::runtime_error (message) {}
};
} // namespace glimmerbox::render
