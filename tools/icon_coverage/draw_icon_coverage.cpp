// Build-time tool: draws every interface icon of the asset map as coverage at the sizes
// the interface uses, with the program's own rasteriser, so that the icons on screen at
// start need no SVG library loaded. Other sizes are drawn at run time as before.
//
//   draw_icon_coverage <asset-map.tsv> <node_modules> <source root> <out.cpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gui/raster.h"

namespace {

// Square, in pixels: the icon sizes views ask for at a scale of 1.
constexpr int SIZES[] = { 11, 12, 14, 16, 18, 20, 24 };

[[noreturn]] void fail(std::string const& message)
{
    std::cerr << "draw_icon_coverage: " << message << "\n";
    std::exit(1);
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path + " (run scripts/setup)");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}

int main(int argc, char** argv)
{
    if (argc != 5)
        fail("usage: draw_icon_coverage <asset-map.tsv> <node_modules> <source root> <out.cpp>");
    std::string deps = argv[2], root = argv[3];
    std::ifstream map(argv[1]);
    if (!map)
        fail(std::string("cannot read ") + argv[1]);

    std::ostringstream arrays, records;
    // Paths drawn from one file share its arrays.
    std::map<std::string, int> drawn;
    std::string line;
    while (std::getline(map, line)) {
        if (!line.starts_with("icons/"))
            continue;
        auto tab = line.find('\t');
        if (tab == std::string::npos)
            fail("no source on the line: " + line);
        std::string path = line.substr(0, tab), source = line.substr(tab + 1);
        std::string file = source.starts_with("assets/") ? root + "/" + source : deps + "/" + source;
        auto [it, fresh] = drawn.emplace(file, int(drawn.size()));
        if (fresh) {
            std::string svg = read_file(file);
            for (int size : SIZES) {
                auto raster = gui::rasterize_svg({ reinterpret_cast<std::uint8_t const*>(svg.data()), svg.size() }, size, size, true);
                if (raster.is_error())
                    fail(path + ": " + raster.error());
                arrays << "unsigned char const c" << it->second << "_" << size << "[] = {";
                for (auto a : (*raster)->pixels)
                    arrays << unsigned(a) << ',';
                arrays << "};\n";
            }
        }
        for (int size : SIZES)
            records << "    { \"" << path << "\", " << size << ", c" << it->second << "_" << size << " },\n";
    }
    std::ofstream out(argv[4], std::ios::binary);
    out << "// Generated from assets/asset-map.tsv at build time; do not edit.\n#include \"app/kit/assets_data.h\"\n\n"
        << "namespace assets::data {\nnamespace {\n"
        << arrays.str() << "}\n\nCoverage const COVERAGE[] = {\n"
        << records.str() << "};\nstd::span<Coverage const> coverage() { return COVERAGE; }\n\n}\n";
    if (!out)
        fail(std::string("cannot write ") + argv[4]);
    return 0;
}
