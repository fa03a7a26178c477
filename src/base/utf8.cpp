/*
 * Decodes, cleans, measures and changes UTF-8 text that may hold invalid bytes. The walks through
 * text rest on decode_at, mostly by way of utf8_next, which moves a position forward and reads a
 * broken sequence as U+FFFD. Functions that return a string_view give a part of the caller's text,
 * which must outlive it. Offsets are converted to and from UTF-16 by walking from the start, so
 * the cost grows with the offset. Case mapping goes through ICU on a repaired copy.
 */
#include "base/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

namespace base {

namespace {

// Length of the maximal subpart starting at `p`, or the full sequence length when
// well-formed; `cp` receives the code point when well-formed.
size_t decode_at(unsigned char const* p, size_t avail, char32_t& cp, bool& ok)
{
    ok = false;
    unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        ok = true;
        return 1;
    }
    size_t need;
    // Bounds for the second byte only; later ones take 80 to BF. E0 and F0 raise the lower bound
    // to refuse overlong forms, ED lowers the upper one to refuse surrogates, and F4 lowers it to
    // stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 1;
    }
    size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= avail)
            return i;
        unsigned char b = p[i];
        unsigned char l = i == 1 ? lo : 0x80;
        unsigned char h = i == 1 ? hi : 0xBF;
        // i is at least 1, so callers move on. In E2 82 41 the 41 is out of range at i = 2: the
        // two bytes before it count as one error and the 41 is decoded next.
        if (b < l || b > h)
            return i;
        cp = (cp << 6) | (b & 0x3F);
    }
    ok = true;
    return i;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        bool ok;
        size_t len = decode_at(p + i, n - i, cp, ok);
        if (!ok)
            return false;
        i += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    while (i < n) {
        char32_t cp;
        bool ok;
        size_t len = decode_at(p + i, n - i, cp, ok);
        if (ok)
            out.append(bytes.substr(i, len));
        else
            out.append("\xEF\xBF\xBD");
        i += len;
    }
    return out;
}

// pos must be below text.size(), since a byte is read there without a check. U+FFFD comes back for
// a broken sequence and for a real U+FFFD alike.
char32_t utf8_next(std::string_view text, size_t& pos)
{
    char32_t cp;
    bool ok;
    size_t len = decode_at(reinterpret_cast<unsigned char const*>(text.data()) + pos, text.size() - pos, cp, ok);
    pos += len;
    return ok ? cp : U'\uFFFD';
}

std::string display_safe(std::string_view text, size_t max_code_points)
{
    auto valid = utf8_lossy(text);
    std::string out;
    size_t kept = 0;
    for (size_t pos = 0; pos < valid.size() && kept < max_code_points;) {
        char32_t cp = utf8_next(valid, pos);
        bool control = cp < 0x20 || (cp >= 0x7f && cp <= 0x9f);
        // Direction marks and overrides are invisible but can reorder the text around them.
        // Dropped characters do not count towards max_code_points.
        bool bidi = cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
        if (control || bidi)
            continue;
        utf8_append(out, cp);
        ++kept;
    }
    return out;
}

// Writes control characters and broken bytes as backslash escapes and copies other text. Tab (9)
// becomes \t through letters[2]; a lone byte FF becomes \377.
std::string visible_name(std::string_view name)
{
    auto octal = [](std::string& out, unsigned char byte) {
        out.push_back('\\');
        out.push_back(static_cast<char>('0' + (byte >> 6)));
        out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
        out.push_back(static_cast<char>('0' + (byte & 7)));
    };
    std::string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        size_t start = pos;
        char32_t cp = utf8_next(name, pos);
        auto bytes = name.substr(start, pos - start);
        static constexpr char letters[] = "abtnvfr"; // \a (7) to \r (13)
        if (cp >= 7 && cp <= 13) {
            out.push_back('\\');
            out.push_back(letters[cp - 7]);
        } else if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp == 0xFFFD && !is_valid_utf8(bytes))) {
            // The bytes are escaped, not the code point: U+0085 is stored as C2 85 and becomes
            // \302\205. A real U+FFFD is kept, as its own bytes are valid.
            for (unsigned char byte : bytes)
                octal(out, byte);
        } else {
            out.append(bytes);
        }
    }
    return out;
}

void utf8_append(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.append("\xEF\xBF\xBD");
    }
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    size_t end = max_bytes;
    // text[end] is the first byte cut off; while it is a continuation byte, the cut would split a
    // character. With 61 C3 A9 and max_bytes 2, the cut moves from 2 to 1.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

size_t utf16_length(std::string_view utf8)
{
    size_t pos = 0, units = 0;
    while (pos < utf8.size())
        units += utf8_next(utf8, pos) >= 0x10000 ? 2 : 1;
    return units;
}

// An offset between the two units of a pair gives the start of that character: offset 1 in a lone
// U+1F600 gives byte 0. One past the end gives the text's size.
size_t utf16_to_byte(std::string_view utf8, size_t utf16_offset)
{
    size_t pos = 0, units = 0;
    while (pos < utf8.size() && units < utf16_offset) {
        size_t before = pos;
        units += utf8_next(utf8, pos) >= 0x10000 ? 2 : 1;
        if (units > utf16_offset)
            return before;
    }
    return pos;
}

// A byte offset inside a character counts that character whole.
size_t byte_to_utf16(std::string_view utf8, size_t byte_offset)
{
    size_t pos = 0, units = 0;
    while (pos < utf8.size() && pos < byte_offset)
        units += utf8_next(utf8, pos) >= 0x10000 ? 2 : 1;
    return units;
}

namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// fn is an ICU mapping that fills a buffer and returns the length needed. If ICU cannot open its
// map, the text comes back unchanged; if the mapping fails, it comes back repaired but unmapped.
template<typename Fn>
std::string map_case(std::string_view text, Fn fn)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status))
        return std::string(text);
    std::string valid = utf8_lossy(text);
    std::string out(valid.size() + 16, '\0');
    status = U_ZERO_ERROR;
    int32_t len = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(), static_cast<int32_t>(valid.size()), &status);
    // Mapping can lengthen text beyond the spare room. ICU then returns the full length, and a
    // second call with a buffer of that size does the work; status is reset first, as ICU
    // functions do nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(len), '\0');
        status = U_ZERO_ERROR;
        len = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(), static_cast<int32_t>(valid.size()), &status);
    }
    if (U_FAILURE(status))
        return valid;
    out.resize(static_cast<size_t>(len));
    return out;
}

}

std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }
std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }

bool is_unicode_whitespace(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

std::string_view trim_start(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos;
        if (!is_unicode_whitespace(utf8_next(text, next)))
            break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text)
{
    // Walk forward remembering where the last non-space ended; UTF-8 is not reversible cheaply otherwise.
    size_t pos = 0, end = 0;
    while (pos < text.size()) {
        char32_t cp = utf8_next(text, pos);
        if (!is_unicode_whitespace(cp))
            end = pos;
    }
    // end is still 0 for text of whitespace alone, giving an empty view.
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}
