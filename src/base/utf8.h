#pragma once
// UTF-8 and Unicode helpers: lossy decoding, validation, ICU-backed case mapping
// and white-space trimming.

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

bool is_valid_utf8(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD, one per maximal subpart (the
// W3C/Unicode recommended practice), like a lossy decoder of any good runtime.
std::string utf8_lossy(std::string_view bytes);

// Decodes one code point at `pos` of valid UTF-8 and advances `pos`; returns
// U+FFFD and advances one byte on a bad sequence.
char32_t utf8_next(std::string_view text, size_t& pos);
void utf8_append(std::string& out, char32_t cp);

// A text from elsewhere made fit to draw: ill-formed UTF-8 replaced, control
// characters (C0, DEL, C1) and the bidirectional marks, embeddings, overrides
// and isolates removed (so it cannot reorder what is drawn after it), and cut
// to at most `max_code_points`.
std::string display_safe(std::string_view text, size_t max_code_points);
// A file name or path to draw on one line: each control character (C0, DEL,
// C1) and each byte of ill-formed UTF-8 is shown escaped as `ls -b` shows it
// (\n, \t and the other C letters, else three octal digits per byte), so no
// name breaks its row.
std::string visible_name(std::string_view name);
// The longest start of `text` within `max_bytes` that splits no character.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

size_t utf16_length(std::string_view utf8);
// Byte offset of a UTF-16 offset (clamped to the text), and back.
size_t utf16_to_byte(std::string_view utf8, size_t utf16_offset);
size_t byte_to_utf16(std::string_view utf8, size_t byte_offset);

// Full Unicode case mapping (ß becomes SS) and white-space trim.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_unicode_whitespace(char32_t cp);

// The value of one hexadecimal digit, or -1.
constexpr int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}
