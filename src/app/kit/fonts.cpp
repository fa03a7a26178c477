/*
 * Builds fonts from the global settings on every call, so a changed setting shows at the next
 * call, and puts the embedded faces on disk where the text system can load them.
 * register_embedded_fonts first gets a directory from embedded_font_dir, then brings every file up
 * to date, and only then registers them, so no face is registered before its bytes are in place.
 * The first error ends the sequence and is returned to the caller.
 */
#include "app/kit/fonts.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>

#include "app/kit/assets.h"
#include "app/shell/settings.h"
#include "base/fs.h"
#include "base/log.h"
#include "texts/i18n.h"

namespace theme {

namespace {

std::vector<gui::FontFeature> features(settings::FontFeatures const& list)
{
    std::vector<gui::FontFeature> out;
    for (auto const& [tag, value] : list) {
        gui::FontFeature f {};
        // Space padding fills tags shorter than the field; longer ones are cut. No terminating
        // null is written.
        std::memset(f.tag, ' ', sizeof f.tag);
        std::memcpy(f.tag, tag.data(), std::min(tag.size(), sizeof f.tag));
        f.value = value;
        out.push_back(f);
    }
    return out;
}

// Rounds to nearest, so 450.6 gives 451 where a plain cast would give 450.
int weight(float w) { return static_cast<int>(std::lround(w)); }

}

std::vector<std::string> font_fallbacks()
{
    std::vector<std::string> list { "Menlo" };
    // Placed ahead of the Chinese families, so a search in list order finds Japanese shapes first
    // for characters both scripts share.
    if (i18n::current_language() == i18n::Language::Japanese)
        list.push_back("Hiragino Sans");
    list.push_back("PingFang SC");
    list.push_back("Noto Sans Mono CJK SC");
    list.push_back("DejaVu Sans Mono");
    return list;
}

gui::Font ui_font()
{
    auto const& font = settings::global().ui_font;
    return { font.family, weight(font.weight), gui::FontStyle::Normal, features(font.features), font_fallbacks() };
}

gui::Font mono_font(bool bold, gui::FontStyle style)
{
    auto const& font = settings::global().terminal_font;
    return { font.family, bold ? 700 : weight(font.weight), style, features(font.features), font_fallbacks() };
}

float ui_font_size() { return settings::global().ui_font.size; }
float small_text() { return 0.875f * ui_font_size(); }
int emphasised_weight() { return std::min(weight(settings::global().ui_font.weight) + 100, 900); }

base::Result<std::filesystem::path> embedded_font_dir()
{
    std::error_code ec;
    // A variable that is set but empty counts as unset; otherwise the path would be relative to
    // the working directory.
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        auto dir = std::filesystem::path(runtime) / "tarvel-quorbs-fonts";
        if (base::make_private_dir(dir).is_ok())
            return dir;
    }
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec)
        return base::err("no temporary directory: {}", ec.message());
    // The shared temporary directory lets anyone create the usual name first.
    auto dir = tmp / ("tarvel-quorbs-fonts-" + std::to_string(::getuid()));
    auto status = base::make_private_dir(dir);
    if (status.is_ok())
        return dir;
    base::log("fonts", status.error());
    // Taken: one folder of a name nobody can guess, found again at the next start.
    auto prefix = dir.filename().string() + "-";
    // Accepts only what mkdtemp could have left for this user: the prefix plus six characters,
    // such as "tarvel-quorbs-fonts-1000-a1B2c3" for user 1000. lstat does not follow links, so a
    // link to a directory fails the S_ISDIR test. An iteration error ends the loop and a new
    // directory is made.
    for (auto it = std::filesystem::directory_iterator(tmp, ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        struct stat st { };
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && ::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700)
            return it->path();
    }
    std::string pattern = (tmp / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so pattern must be writable and holds the real name
    // afterwards. It creates the directory with mode 0700, which the search above requires at the
    // next start.
    if (!::mkdtemp(pattern.data()))
        return base::err("cannot create a font directory in {}: {}", tmp.string(), std::strerror(errno));
    return std::filesystem::path(pattern);
}

base::Result<std::filesystem::path> register_embedded_fonts()
{
    auto dir = TRY(embedded_font_dir());
    auto files = assets::font_files();
    for (auto const& font : files) {
        auto path = dir / font.name;
        std::string_view bytes(reinterpret_cast<char const*>(font.bytes.data()), font.bytes.size());
        // Rewrite only what differs, so two running copies never race on a live file.
        auto current = base::read_file(path);
        if (!current || *current != bytes)
            TRY_VOID(base::write_file_atomic(path, bytes));
    }
    // The configured default names the CJK build of the family; the embedded faces carry the Latin one.
    static char const alias[] = "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
                                "<alias binding=\"same\"><family>Maple Mono CN</family><prefer><family>Maple Mono</family></prefer></alias>"
                                "</fontconfig>";
    bool first = true;
    for (auto const& font : files) {
        TRY_VOID(gui::register_font_file(dir / font.name));
        // The alias is added once, after the first face is registered; with no files it is not
        // loaded.
        if (first) {
            FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<FcChar8 const*>(alias), FcFalse);
            first = false;
        }
    }
    return dir;
}

}
