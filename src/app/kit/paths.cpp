/*
 * Splits paths into components and compares those instead of the raw text, and checks a URL's
 * scheme against a short list. path_below also normalises "." and ".." by text alone, without
 * looking at the disk; path_eq does not.
 */
#include "app/kit/paths.h"

#include <cctype>

#include <string>
#include <vector>

namespace workspace {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> components(fs::path const& p)
{
    std::vector<std::string> out;
    for (auto const& part : p) {
        auto s = part.native();
        // "/a//b/" yields "/", "a", "b": the leading root is kept, the empty last part dropped.
        if (s.empty() || (s == "/" && !out.empty()))
            continue;
        out.push_back(s);
    }
    return out;
}

}

bool path_eq(fs::path const& a, fs::path const& b) { return components(a) == components(b); }

std::optional<fs::path> path_below(fs::path const& path, fs::path const& base)
{
    auto p = components(path.lexically_normal());
    auto b = components(base.lexically_normal());
    // Whole components must match, so "/ab" is not below "/a".
    if (p.size() < b.size() || !std::equal(b.begin(), b.end(), p.begin()))
        return std::nullopt;
    fs::path rest;
    for (size_t i = b.size(); i < p.size(); ++i)
        rest /= p[i];
    return rest;
}

bool is_openable_url(std::string_view url)
{
    auto lower_starts = [&](std::string_view prefix) {
        if (url.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i])
                return false;
        return true;
    };
    return lower_starts("http://") || lower_starts("https://") || lower_starts("mailto:") || lower_starts("file://");
}

}
