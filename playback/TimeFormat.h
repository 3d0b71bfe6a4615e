// Positions and lengths are counted in frames of 40 ms (25 a second) and
// written "HH:MM:SS:FF"; -1 is written "??:??:??:??".
#pragma once

#include <cstdint>
#include <string>

std::uint32_t TimeHours(std::int32_t p);
std::uint32_t TimeMinutes(std::int32_t p);
std::uint32_t TimeSeconds(std::int32_t p);
std::int32_t TimeMilliseconds(std::int32_t p);
std::string FormatTime(std::int32_t p);
// The listener's clock of a place: "MM:SS" (as the read-out shows it), from
// an hour on "H:MM:SS"; empty for a negative position (none).
std::string FormatClock(std::int32_t p);
