#pragma once
// How the account views print counts, places, the unit word, durations and
// day counts, in the language in force at the call.

#include <cstdint>
#include <string>

namespace hub {

// 999, 1K, 1.2K, 100K, 1000K, 1M, 12345B.
std::string compact_count(std::uint64_t n);
// 1st, 2nd, 11th in English; 3位 in Chinese and Japanese.
std::string ordinal_label(std::uint32_t place);
// "1.2K tokens" / "1.2K token" / "1.2Kトークン".
std::string tokens_label(std::string count);
// 0s, 59s, 59m, 1h 0m.
std::string duration_label(std::uint64_t seconds);
// 1 day, 12 days / 12 天 / 12日.
std::string day_count_label(std::uint64_t days);

}
