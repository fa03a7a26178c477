#include "term/width.h"

#include <atomic>
#include <cstdint>

#include <unicode/uchar.h>

namespace term {

namespace {

constexpr char32_t table_end = 0x40000;

int compute_width(char32_t c)
{
    if (c == 0x00ad)
        return 1; // soft hyphen shows in terminals
    // Hangul medial vowels and final consonants join the leading jamo.
    if (c == 0x200b || (c >= 0x1160 && c <= 0x11ff) || (c >= 0xd7b0 && c <= 0xd7ff))
        return 0;
    // Regional indicators are one column each, so a flag pair takes two.
    if (c >= 0x1f1e6 && c <= 0x1f1ff)
        return 1;
    // Format characters are invisible, except the marks that stand before
    // a number (Arabic number sign and the like) and are drawn.
    if (u_hasBinaryProperty(UChar32(c), UCHAR_PREPENDED_CONCATENATION_MARK))
        return 1;
    int8_t category = int8_t(u_charType(UChar32(c)));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR)
        return 0;
    int eaw = u_getIntPropertyValue(UChar32(c), UCHAR_EAST_ASIAN_WIDTH);
    if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH)
        return 2;
    if (u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION))
        return 2;
    return 1;
}

// Two bits per code point, filled a block at a time when first asked for: building it whole
// asked ICU about a quarter of a million code points, 10 ms of a core while the program starts.
// Threads that fill one block at once write the same bits.
constexpr char32_t block_size = 256;

struct Table {
    std::atomic<uint8_t> bits[table_end / 4];
    std::atomic<bool> filled[table_end / block_size];
};

Table g_table;

int table_width(char32_t c)
{
    size_t block = c / block_size;
    if (!g_table.filled[block].load(std::memory_order_acquire)) {
        for (char32_t at = char32_t(block * block_size); at < (block + 1) * block_size; at += 4) {
            uint8_t packed = 0;
            for (char32_t i = 0; i < 4; ++i)
                packed |= uint8_t(compute_width(at + i) << (i * 2));
            g_table.bits[at / 4].store(packed, std::memory_order_relaxed);
        }
        g_table.filled[block].store(true, std::memory_order_release);
    }
    return (g_table.bits[c / 4].load(std::memory_order_relaxed) >> ((c % 4) * 2)) & 3;
}

}

int char_width(char32_t c)
{
    if (c < 0x300)
        return 1;
    if (c < table_end)
        return table_width(c);
    if (c >= 0xe0000 && c <= 0xe0fff)
        return 0; // tags and variation selectors supplement
    if (c > 0x10ffff)
        return 1;
    return compute_width(c);
}

}
