#pragma once
// The initials avatar's letter and colour, picked from the name alone.

#include <string>
#include <string_view>

namespace ui {

// The name's first character upper-cased (possibly several characters); empty for an empty name.
std::string avatar_letter(std::string_view name);
// Series colour index 0..7 from a hash of the name's bytes; 5 for an empty name.
unsigned avatar_series_index(std::string_view name);

}
