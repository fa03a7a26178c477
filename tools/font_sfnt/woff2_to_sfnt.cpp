// Build-time tool: writes a WOFF2 font out as the plain font file inside it, so that the
// program's start neither registers nor opens its embedded faces through Brotli and the
// glyph transforms (most of the fonts' cost before the first frame). The tables are the ones
// FreeType rebuilds from the WOFF2 when it opens it, so the faces the program reads are the
// ones it read before.
//
//   woff2_to_sfnt <in.woff2> <out.ttf>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace {

[[noreturn]] void fail(std::string const& message)
{
    std::cerr << "woff2_to_sfnt: " << message << "\n";
    std::exit(1);
}

struct Table {
    FT_ULong tag { 0 };
    std::vector<unsigned char> bytes;
};

void put16(std::vector<unsigned char>& out, size_t at, std::uint32_t v)
{
    out[at] = static_cast<unsigned char>(v >> 8);
    out[at + 1] = static_cast<unsigned char>(v);
}

void put32(std::vector<unsigned char>& out, size_t at, std::uint32_t v)
{
    put16(out, at, v >> 16);
    put16(out, at + 2, v & 0xffff);
}

// The sum of the big-endian 32-bit words, the last one padded with zeros.
std::uint32_t checksum(unsigned char const* p, size_t size)
{
    std::uint32_t sum = 0;
    for (size_t i = 0; i < size; i += 4) {
        std::uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < size ? p[i + k] : 0u);
        sum += word;
    }
    return sum;
}

}

int main(int argc, char** argv)
{
    if (argc != 3)
        fail("usage: woff2_to_sfnt <in.woff2> <out.ttf>");
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        fail("FreeType does not start");
    if (FT_New_Face(library, argv[1], 0, &face) != 0)
        fail(std::string("cannot open the font ") + argv[1] + " (run scripts/setup)");
    if (!FT_IS_SFNT(face))
        fail(std::string(argv[1]) + " holds no TrueType or OpenType font");

    std::vector<Table> tables;
    FT_ULong count = 0;
    FT_Sfnt_Table_Info(face, 0, nullptr, &count);
    for (FT_UInt i = 0; i < count; ++i) {
        Table t;
        FT_ULong length = 0;
        if (FT_Sfnt_Table_Info(face, i, &t.tag, &length) != 0)
            fail("cannot list the tables of " + std::string(argv[1]));
        t.bytes.resize(length);
        if (length > 0 && FT_Load_Sfnt_Table(face, t.tag, 0, t.bytes.data(), &length) != 0)
            fail("cannot read a table of " + std::string(argv[1]));
        tables.push_back(std::move(t));
    }
    // Outlines in glyf make a TrueType font; CFF ones an OpenType one.
    bool cff = std::any_of(tables.begin(), tables.end(), [](Table const& t) { return t.tag == TTAG_CFF || t.tag == TTAG_CFF2; });
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // The directory is sorted by tag, as readers that search it expect.
    std::sort(tables.begin(), tables.end(), [](Table const& a, Table const& b) { return a.tag < b.tag; });

    auto n = static_cast<std::uint32_t>(tables.size());
    std::uint32_t power = 1, log2 = 0;
    while (power * 2 <= n)
        power *= 2, ++log2;
    std::vector<unsigned char> out(12 + 16 * size_t(n), 0);
    put32(out, 0, cff ? 0x4F54544Fu : 0x00010000u);
    put16(out, 4, n);
    put16(out, 6, power * 16);
    put16(out, 8, log2);
    put16(out, 10, n * 16 - power * 16);
    size_t head_at = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        auto& t = tables[i];
        size_t at = out.size();
        if (t.tag == TTAG_head) {
            if (t.bytes.size() < 12)
                fail("the head table of " + std::string(argv[1]) + " is too short");
            // Summed with the adjustment at zero; set once the whole file is summed.
            std::fill(t.bytes.begin() + 8, t.bytes.begin() + 12, 0);
            head_at = at;
        }
        size_t entry = 12 + 16 * size_t(i);
        put32(out, entry, static_cast<std::uint32_t>(t.tag));
        put32(out, entry + 4, checksum(t.bytes.data(), t.bytes.size()));
        put32(out, entry + 8, static_cast<std::uint32_t>(at));
        put32(out, entry + 12, static_cast<std::uint32_t>(t.bytes.size()));
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
        out.resize((out.size() + 3) & ~size_t(3), 0);
    }
    if (head_at != 0)
        put32(out, head_at + 8, 0xB1B0AFBAu - checksum(out.data(), out.size()));

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<char const*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush())
        fail(std::string("cannot write ") + argv[2]);
    return 0;
}
