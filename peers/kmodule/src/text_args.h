// The control language's words: hex byte strings, numbers (decimal, or hex
// after 0x) and the splitting of a line into words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kmodule {

std::string to_hex(const uint8_t* p, size_t n);
// Pairs of hex digits, or "-" for none.
bool from_hex(std::string_view s, std::vector<uint8_t>& out);
// Decimal or 0x hex, optionally negative, at most 40 bits.
bool parse_num(std::string_view s, long long& v);
// Words separated by spaces, tabs or carriage returns.
std::vector<std::string_view> split(std::string_view s);

}  // namespace kmodule
