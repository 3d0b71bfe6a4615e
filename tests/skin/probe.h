// What the skin tests observe of the platform: message boxes shown.
#pragma once

#include <string>
#include <vector>

namespace skintest {
// Texts of the message boxes shown since the last call.
std::vector<std::string> TakeMessageBoxes();
}  // namespace skintest
