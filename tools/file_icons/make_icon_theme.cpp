// Build-time tool: turns an icon set in Iconify JSON form and our own name map
// into the program's file-icon theme: a compact JSON index and a blob of
// 16 × 16 palette-indexed icons, written as one C++ source of byte arrays.
//
//   make_icon_theme <icons.json> <map.tsv> <out.cpp> [<out dir for index.json and icons.bin>]
//
// Each icon is drawn four times larger than its cells and every cell takes the
// colour most of its covered samples are nearest to among the colours the SVG
// names, so edges stay crisp and one-colour icons keep one palette entry.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int SIZE = 16;
constexpr int SCALE = 4;

using Rgb = std::array<std::uint8_t, 3>;

[[noreturn]] void fail(std::string const& message)
{
    std::cerr << "make_icon_theme: " << message << "\n";
    std::exit(1);
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<Rgb> named_colours(std::string const& body)
{
    static std::regex const hex(R"(#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})\b)");
    std::vector<Rgb> out;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), hex); it != std::sregex_iterator(); ++it) {
        std::string h = (*it)[1];
        if (h.size() == 3)
            h = { h[0], h[0], h[1], h[1], h[2], h[2] };
        Rgb c { std::uint8_t(std::stoi(h.substr(0, 2), nullptr, 16)), std::uint8_t(std::stoi(h.substr(2, 2), nullptr, 16)),
            std::uint8_t(std::stoi(h.substr(4, 2), nullptr, 16)) };
        if (std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    return out;
}

// Premultiplied ARGB32 samples of the icon at SIZE × SCALE pixels.
std::vector<std::uint32_t> draw(std::string const& svg, std::string const& name)
{
    int const px = SIZE * SCALE;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<guint8 const*>(svg.data()), svg.size(), &error);
    if (!handle)
        fail("icon " + name + " is not a readable SVG");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport { 0, 0, double(px), double(px) };
    bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!drawn)
        fail("icon " + name + " cannot be drawn");
    cairo_surface_flush(surface);
    std::vector<std::uint32_t> out(size_t(px) * px);
    unsigned char const* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < px; ++y)
        for (int x = 0; x < px; ++x)
            out[size_t(y) * px + x] = reinterpret_cast<std::uint32_t const*>(data + std::ptrdiff_t(y) * stride)[x];
    cairo_surface_destroy(surface);
    return out;
}

int distance(Rgb a, Rgb b)
{
    int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// One record: palette size, palette, SIZE² indices (0 transparent).
std::vector<std::uint8_t> record(std::string const& svg, std::vector<Rgb> candidates, std::string const& name)
{
    auto samples = draw(svg, name);
    int const px = SIZE * SCALE;
    std::vector<Rgb> palette;
    std::vector<std::uint8_t> cells(SIZE * SIZE, 0);
    for (int cy = 0; cy < SIZE; ++cy) {
        for (int cx = 0; cx < SIZE; ++cx) {
            double coverage = 0;
            std::map<size_t, double> votes;
            std::array<double, 3> sum { 0, 0, 0 };
            for (int sy = 0; sy < SCALE; ++sy) {
                for (int sx = 0; sx < SCALE; ++sx) {
                    std::uint32_t p = samples[size_t(cy * SCALE + sy) * px + size_t(cx * SCALE + sx)];
                    double a = double(p >> 24) / 255.0;
                    coverage += a;
                    if (a <= 0)
                        continue;
                    Rgb c { std::uint8_t(std::min(255.0, std::round(double((p >> 16) & 0xff) / a))),
                        std::uint8_t(std::min(255.0, std::round(double((p >> 8) & 0xff) / a))),
                        std::uint8_t(std::min(255.0, std::round(double(p & 0xff) / a))) };
                    for (int k = 0; k < 3; ++k)
                        sum[k] += c[k] * a;
                    if (!candidates.empty()) {
                        size_t best = 0;
                        for (size_t i = 1; i < candidates.size(); ++i)
                            if (distance(c, candidates[i]) < distance(c, candidates[best]))
                                best = i;
                        votes[best] += a;
                    }
                }
            }
            coverage /= SCALE * SCALE;
            if (coverage < 0.5)
                continue;
            Rgb colour;
            if (!votes.empty()) {
                auto best = votes.begin();
                for (auto it = votes.begin(); it != votes.end(); ++it)
                    if (it->second > best->second)
                        best = it;
                colour = candidates[best->first];
            } else {
                double total = coverage * SCALE * SCALE;
                colour = { std::uint8_t(std::round(sum[0] / total)), std::uint8_t(std::round(sum[1] / total)), std::uint8_t(std::round(sum[2] / total)) };
            }
            auto it = std::find(palette.begin(), palette.end(), colour);
            if (it == palette.end()) {
                if (palette.size() == 255)
                    fail("icon " + name + " needs more than 255 colours");
                palette.push_back(colour);
                it = palette.end() - 1;
            }
            cells[size_t(cy) * SIZE + cx] = std::uint8_t(it - palette.begin() + 1);
        }
    }
    if (palette.empty()) {
        // A drawing too fine for 16 cells still needs a palette entry to be a valid record.
        palette.push_back(candidates.empty() ? Rgb { 0x90, 0xa4, 0xae } : candidates[0]);
    }
    std::vector<std::uint8_t> out;
    out.push_back(std::uint8_t(palette.size()));
    for (auto const& c : palette)
        out.insert(out.end(), c.begin(), c.end());
    out.insert(out.end(), cells.begin(), cells.end());
    return out;
}

std::string svg_document(nlohmann::json const& icon, nlohmann::json const& set)
{
    double left = icon.value("left", set.value("left", 0.0));
    double top = icon.value("top", set.value("top", 0.0));
    double width = icon.value("width", set.value("width", 16.0));
    double height = icon.value("height", set.value("height", 16.0));
    std::ostringstream s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << left << " " << top << " " << width << " " << height << "\">"
      << icon.at("body").get<std::string>() << "</svg>";
    return s.str();
}

// The map: "<kind>\t<icon>\t<key> <key> …" with kind ext, name or folder.
struct NameMap {
    std::map<std::string, std::string> extensions, names, folders;
};

NameMap read_map(std::string const& path)
{
    NameMap map;
    std::istringstream in(read_file(path));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind, icon, key;
        if (!std::getline(fields, kind, '\t') || !std::getline(fields, icon, '\t'))
            fail(path + ":" + std::to_string(number) + ": expected kind, icon and keys");
        auto& target = kind == "ext" ? map.extensions : kind == "name" ? map.names : kind == "folder" ? map.folders : (fail(path + ": unknown kind " + kind), map.names);
        std::string rest;
        std::getline(fields, rest);
        std::istringstream keys(rest);
        while (keys >> key) {
            for (char& c : key)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (!target.emplace(key, icon).second)
                fail(path + ":" + std::to_string(number) + ": " + key + " is listed twice");
        }
    }
    return map;
}

// Our own default page and the set's folder shape in a neutral grey.
std::string const DEFAULT_FILE = R"(<path fill="#90a4ae" d="M4 1.5h5.5L13 5v9.5H4z"/><path fill="#cfd8dc" d="M9.5 1.5V5H13z"/>)";

std::string first_path_grey(std::string const& body)
{
    auto end = body.find("/>");
    if (end == std::string::npos)
        fail("the folder shape has no path");
    static std::regex const fill(R"(fill="#[0-9a-fA-F]+")");
    return std::regex_replace(body.substr(0, end + 2), fill, "fill=\"#90a4ae\"");
}

void write_bytes(std::ostream& out, std::string const& name, std::string_view bytes)
{
    out << "unsigned char const " << name << "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0)
            out << "\n";
        out << unsigned(static_cast<unsigned char>(bytes[i])) << ",";
    }
    out << "\n};\n";
}

}

int main(int argc, char** argv)
{
    if (argc < 4)
        fail("usage: make_icon_theme <icons.json> <map.tsv> <out.cpp> [<out dir>]");
    auto set = nlohmann::json::parse(read_file(argv[1]));
    auto map = read_map(argv[2]);

    std::map<std::string, std::string> bodies; // icon name → SVG document
    std::map<std::string, std::vector<Rgb>> colours;
    for (auto const& [name, icon] : set.at("icons").items()) {
        bodies[name] = svg_document(icon, set);
        colours[name] = named_colours(icon.at("body").get<std::string>());
    }
    auto add_own = [&](std::string const& name, std::string const& body, double width) {
        nlohmann::json icon { { "body", body }, { "width", width }, { "height", width } };
        bodies[name] = svg_document(icon, set);
        colours[name] = named_colours(body);
    };
    add_own("file", DEFAULT_FILE, 16);
    add_own("folder", first_path_grey(set.at("icons").at("folder-base").at("body")), 16);
    add_own("folder-open", first_path_grey(set.at("icons").at("folder-base-open").at("body")), 16);

    nlohmann::ordered_json index;
    index["size"] = SIZE;
    nlohmann::ordered_json offsets = nlohmann::ordered_json::object();
    std::string blob;
    for (auto const& [name, svg] : bodies) {
        offsets[name] = blob.size();
        auto r = record(svg, colours[name], name);
        blob.append(reinterpret_cast<char const*>(r.data()), r.size());
    }
    index["icons"] = offsets;
    index["file"] = "file";
    index["folder"] = "folder";
    index["folderOpen"] = "folder-open";

    auto checked = [&](std::map<std::string, std::string> const& m, char const* what) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (auto const& [key, icon] : m) {
            if (!bodies.count(icon))
                fail(std::string(what) + " " + key + ": no icon named " + icon);
            out[key] = icon;
        }
        return out;
    };
    index["extensions"] = checked(map.extensions, "extension");
    index["names"] = checked(map.names, "name");

    // Every folder icon of the set names its word in five spellings; our map adds other words for the same icons.
    std::map<std::string, std::string> folders, folders_open;
    auto add_folder = [&](std::string const& word, std::string const& icon) {
        for (auto const& key : { word, "." + word, "_" + word, "-" + word, "__" + word + "__" }) {
            folders.emplace(key, icon);
            folders_open.emplace(key, icon + "-open");
        }
    };
    for (auto const& [word, icon] : map.folders) {
        if (!bodies.count(icon) || !bodies.count(icon + "-open"))
            fail("folder " + word + ": no icon pair " + icon);
        add_folder(word, icon);
    }
    for (auto const& [name, svg] : bodies) {
        if (name.rfind("folder-", 0) != 0 || name.size() < 6 || name.ends_with("-open") || name.ends_with("-light") || name == "folder-base")
            continue;
        if (bodies.count(name + "-open"))
            add_folder(name.substr(7), name);
    }
    index["folders"] = nlohmann::ordered_json(folders);
    index["foldersOpen"] = nlohmann::ordered_json(folders_open);

    std::string json = index.dump();
    std::ofstream out(argv[3], std::ios::binary);
    out << "// Generated by tools/file_icons/make_icon_theme at build time; do not edit.\n"
        << "#include \"app/files/file_icons_data.h\"\n\nnamespace file_icons::data {\nnamespace {\n";
    write_bytes(out, "INDEX", json);
    write_bytes(out, "BLOB", blob);
    out << "}\n\nstd::string_view index_json() { return { reinterpret_cast<char const*>(INDEX), " << json.size() << " }; }\n"
        << "std::span<unsigned char const> blob() { return { BLOB, " << blob.size() << " }; }\n\n}\n";
    if (!out)
        fail(std::string("cannot write ") + argv[3]);
    if (argc > 4) {
        std::ofstream(std::string(argv[4]) + "/index.json", std::ios::binary) << json;
        std::ofstream(std::string(argv[4]) + "/icons.bin", std::ios::binary) << blob;
    }
    return 0;
}
