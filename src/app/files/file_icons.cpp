/*
 * Turns a file or folder name into the byte offset of an icon record and paints that record as
 * coloured rectangles. The JSON index is parsed once into a theme shared by the whole process; a
 * name leads through it to an icon name and from there to an offset. Painting needs just that
 * offset and the theme's size: walk_runs decodes the record in the pixel blob and hands out runs
 * of equal colour, which are either collected or filled into a window.
 */
#include "app/files/file_icons.h"

#include <cstdio>
#include <cstdlib>

#include "app/files/file_icons_data.h"
#include "base/json.h"
#include "base/utf8.h"
#include "gui/canvas.h"
#include "gui/window.h"

namespace file_icons {

namespace {

// The member must exist before the call; parse_icon_theme checks that for its whole list first.
// One value that does not convert fails the whole map, so a half-read map is not returned.
template<typename V>
base::Result<std::unordered_map<std::string, V>> read_map(base::json::Value const& doc, char const* member)
{
    auto const& value = doc.at(member);
    if (!value.is_object())
        return base::err("file icons: `{}` is not an object", member);
    std::unordered_map<std::string, V> out;
    out.reserve(value.size());
    for (auto const& [key, item] : value.items()) {
        auto converted = base::json::convert<V>(item, key);
        if (converted.is_error())
            return converted.error_record();
        out.emplace(key, std::move(converted).value());
    }
    return out;
}

}

base::Result<IconTheme> parse_icon_theme(std::string_view json)
{
    auto doc = TRY(base::json::parse(json));
    if (!doc.is_object())
        return base::err("file icons: the index is not an object");
    for (char const* member : { "size", "icons", "file", "folder", "folderOpen", "extensions", "names", "folders", "foldersOpen" }) {
        if (!doc.contains(member))
            return base::err("file icons: missing `{}`", member);
    }
    IconTheme theme;
    theme.size = TRY(base::json::to_int<unsigned>(doc.at("size"), "size"));
    theme.icons = TRY(read_map<std::uint64_t>(doc, "icons"));
    theme.file = TRY(base::json::to_string(doc.at("file"), "file"));
    theme.folder = TRY(base::json::to_string(doc.at("folder"), "folder"));
    theme.folder_open = TRY(base::json::to_string(doc.at("folderOpen"), "folderOpen"));
    theme.extensions = TRY(read_map<std::string>(doc, "extensions"));
    theme.names = TRY(read_map<std::string>(doc, "names"));
    theme.folders = TRY(read_map<std::string>(doc, "folders"));
    theme.folders_open = TRY(read_map<std::string>(doc, "foldersOpen"));
    return theme;
}

IconTheme const& load_icon_theme()
{
    // A function-local static is initialised once even when threads race to it, so the tree's
    // background build and the UI may both call this.
    static IconTheme const theme = [] {
        auto parsed = parse_icon_theme(data::index_json());
        if (parsed.is_error()) {
            // The index is part of the program; a broken one is a build defect.
            std::fprintf(stderr, "assets/file-icons/index.json\n");
            std::abort();
        }
        return std::move(parsed).value();
    }();
    return theme;
}

std::span<unsigned char const> pixel_blob() { return data::blob(); }

std::optional<std::uint64_t> icon_offset(std::string_view icon_name)
{
    auto const& theme = load_icon_theme();
    auto it = theme.icons.find(std::string(icon_name));
    if (it == theme.icons.end())
        return std::nullopt;
    return it->second;
}

namespace {

// Falls back twice: an icon name missing from the index gives way to the fallback's offset, and a
// missing fallback to 0. Offset 0 is an ordinary position, the start of the blob, and not a mark
// for no icon.
std::uint64_t offset_or(std::string const& icon_name, std::string const& fallback)
{
    if (auto offset = icon_offset(icon_name))
        return *offset;
    return icon_offset(fallback).value_or(0);
}

}

std::uint64_t icon_for_name(std::string_view file_name)
{
    auto const& theme = load_icon_theme();
    std::string name = base::to_lower(file_name);
    if (auto it = theme.names.find(name); it != theme.names.end())
        return offset_or(it->second, theme.file);
    // "foo.test.ts" is looked up as "test.ts", then as "ts"; ".gitignore" has its dot at 0 and is
    // looked up as "gitignore". A trailing dot gives an empty suffix, which substr allows at the
    // string's end.
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
        if (auto it = theme.extensions.find(name.substr(dot + 1)); it != theme.extensions.end())
            return offset_or(it->second, theme.file);
    }
    return offset_or(theme.file, theme.file);
}

std::uint64_t folder_icon(std::string_view folder_name, bool open)
{
    auto const& theme = load_icon_theme();
    auto const& map = open ? theme.folders_open : theme.folders;
    auto const& fallback = open ? theme.folder_open : theme.folder;
    if (auto it = map.find(base::to_lower(folder_name)); it != map.end())
        return offset_or(it->second, fallback);
    return offset_or(fallback, fallback);
}

namespace {

// Calls fn(Run) for each horizontal run of one colour, straight from the record.
template<typename F>
void walk_runs(std::span<unsigned char const> blob, std::uint64_t offset, unsigned size, F&& fn)
{
    if (offset >= blob.size())
        return;
    // A record is one count byte n, n colours of three bytes, then size × size cells of one byte.
    // With n = 2 and size 16 the cells begin at offset + 7 and the record takes 263 bytes. A
    // record that would run past the blob draws nothing, so the pointer reads below stay within
    // it.
    unsigned n = blob[offset];
    std::uint64_t cells = offset + 1 + 3 * std::uint64_t(n);
    if (cells + std::uint64_t(size) * size > blob.size())
        return;
    for (unsigned r = 0; r < size; ++r) {
        unsigned char const* row = blob.data() + cells + std::uint64_t(r) * size;
        for (unsigned j = 0; j < size;) {
            unsigned k = row[j];
            // Cell values count colours from 1: 0 leaves the cell unpainted, and a value above n
            // has no colour in the table and is passed over too.
            if (k == 0 || k > n) {
                ++j;
                continue;
            }
            // Cells 0 0 1 1 1 2 give a run at x 2 of length 3 and one at x 5 of length 1.
            unsigned end = j + 1;
            while (end < size && row[end] == k)
                ++end;
            unsigned char const* c = blob.data() + offset + 1 + 3 * (k - 1);
            fn(Run { j, r, end - j, (std::uint32_t(c[0]) << 16) | (std::uint32_t(c[1]) << 8) | c[2] });
            j = end;
        }
    }
}

}

std::vector<Run> icon_runs(std::span<unsigned char const> blob, std::uint64_t offset, unsigned size)
{
    std::vector<Run> runs;
    walk_runs(blob, offset, size, [&](Run run) { runs.push_back(run); });
    return runs;
}

void paint_icon(std::uint64_t offset, float cell, gui::Point origin, gui::Window& window)
{
    // Nothing is allocated: a frame paints many icons.
    walk_runs(pixel_blob(), offset, load_icon_theme().size, [&](Run run) {
        gui::Bounds box { { origin.x + float(run.x) * cell, origin.y + float(run.y) * cell }, { float(run.length) * cell, cell } };
        window.paint_quad(gui::fill(box, gui::rgb(run.rgb)));
    });
}

gui::AnyElement icon_element(std::uint64_t offset)
{
    float size = float(load_icon_theme().size);
    // The offset is captured by value because the paint callback runs after this function has
    // returned.
    return gui::canvas([](gui::Bounds, gui::Window&) {},
        [offset](gui::Bounds bounds, gui::Window& window) { paint_icon(offset, 1.0f, bounds.origin, window); })
        .w(size)
        .h(size)
        .flex_none();
}

}
