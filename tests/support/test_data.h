#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes of every value in a repeating pattern: byte i is (i * step + offset) % 256.
std::string patternBytes(std::size_t n, unsigned step = 1, unsigned offset = 0);

// Bytes without a short period (xorshift from seed), so that a shifted or
// repeated piece shows.
std::string noiseBytes(std::size_t n, std::uint32_t seed);

// A port on 127.0.0.1 where nobody listens: bound once by the kernel's choice, then freed.
std::uint16_t unusedLoopbackPort();

// The settings file that the inputs of the documented example give (a POST of
// "hello" CR LF "world" to 192.0.2.10), with initialDir as the save folder.
std::string settingsExampleFile(const std::string& initialDir);
