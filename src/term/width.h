#pragma once
// Column width of a character as terminals count it: 2 for East Asian wide
// and full-width characters and emoji shown as pictures, 0 for combining
// marks and other zero-width characters, 1 otherwise.

namespace term {

int char_width(char32_t c);

}
