#pragma once
// The embedded file-icon theme, generated at build time from the npm icon set
// and assets/file-icons/map.tsv: the compact JSON index and the pixel blob.

#include <span>
#include <string_view>

namespace file_icons::data {

std::string_view index_json();
std::span<unsigned char const> blob();

}
