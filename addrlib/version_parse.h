// Reads "major.minor" from the start of a version text ("102.0.5005.177", "6.1.0-18-amd64").
#pragma once

#include <cstdint>
#include <cstdio>

namespace addrlib {

inline bool parseMajorMinor(const char* text, std::int32_t& major, std::int32_t& minor)
{
    if (!text || !*text)
        return false;
    int a = 0;
    int b = 0;
    if (std::sscanf(text, "%d.%d", &a, &b) != 2)
        return false;
    major = a;
    minor = b;
    return true;
}

} // namespace addrlib
