/*
 * Parses version text strictly into numbers and identifier lists, and gives versions a total
 * order. Parsing cuts the text from the outside in: build metadata first, then the pre-release
 * part, then the three core numbers, and the first fault found is returned as an error. The
 * comparison walks the fields in order of weight and relies on the parser having refused empty or
 * badly spelled identifiers.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>

namespace update {

namespace {

bool all_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// "0" passes and "01" does not. Once the digit check has passed, from_chars can fail just by
// overflow, for example on 18446744073709551616, which is one above the 64-bit maximum.
base::Result<std::uint64_t> number(std::string_view s, std::string_view what)
{
    if (!all_digits(s))
        return base::err("invalid {} number `{}`", what, s);
    if (s.size() > 1 && s[0] == '0')
        return base::err("leading zero in {} number `{}`", what, s);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size())
        return base::err("{} number `{}` is too large", what, s);
    return n;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2" and the callers can refuse the gap. The
// views point into the argument's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

base::Result<std::vector<std::string>> identifiers(std::string_view s, bool pre)
{
    std::vector<std::string> out;
    for (auto part : split(s, '.')) {
        if (!identifier_chars(part))
            return base::err("invalid {} identifier `{}`", pre ? "pre-release" : "build metadata", part);
        // As a pre-release identifier "01" is refused but "0a" is accepted, because it is not a
        // number. Build metadata may contain "01".
        if (pre && all_digits(part) && part.size() > 1 && part[0] == '0')
            return base::err("leading zero in pre-release identifier `{}`", part);
        out.emplace_back(part);
    }
    return out;
}

// All-digit identifiers by value and below the others; the others by bytes.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b)
{
    bool da = all_digits(a), db = all_digits(b);
    if (da && db) {
        // Equal-length digit strings compare like numbers; build identifiers may have leading zeros.
        auto ta = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        auto tb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        // With leading zeros gone, the longer number is the larger: 10 beats 9 without any
        // conversion, so the length of the digit string has no limit. A string of zeros becomes
        // empty, which makes "0" and "000" equal.
        if (ta.size() != tb.size())
            return ta.size() <=> tb.size();
        if (auto c = ta.compare(tb); c != 0)
            return c <=> 0;
        return std::strong_ordering::equal;
    }
    if (da != db)
        return da ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(std::vector<std::string> const& a, std::vector<std::string> const& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_identifier(a[i], b[i]); c != 0)
            return c;
    // When the shared part is equal the longer list ranks higher, so "rc" comes before "rc.1".
    return a.size() <=> b.size();
}

}

base::Result<Version> parse_version(std::string_view text)
{
    if (text.empty())
        return base::err("empty version");
    Version v;
    // The plus is looked for first because build metadata may contain a dash: in "1.2.3+a-b" there
    // is no pre-release part. The first dash of the remainder then splits, so "1.2.3-a-b" has the
    // pre-release "a-b".
    auto plus = text.find('+');
    auto core_pre = text.substr(0, plus);
    if (plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (build.is_error())
            return build.error_record();
        v.build = std::move(build).value();
    }
    auto dash = core_pre.find('-');
    auto core = core_pre.substr(0, dash);
    if (dash != std::string_view::npos) {
        auto pre = identifiers(core_pre.substr(dash + 1), true);
        if (pre.is_error())
            return pre.error_record();
        v.pre = std::move(pre).value();
    }
    auto parts = split(core, '.');
    if (parts.size() != 3)
        return base::err("unexpected version `{}`: expected major.minor.patch", text);
    auto major = number(parts[0], "major");
    auto minor = number(parts[1], "minor");
    auto patch = number(parts[2], "patch");
    // The first failing number in this order supplies the error.
    for (auto* n : { &major, &minor, &patch })
        if (n->is_error())
            return n->error_record();
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// For example 1.0.0-rc.2 < 1.0.0-rc.10 < 1.0.0 < 1.0.0+5.
std::strong_ordering compare(Version const& a, Version const& b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A release ranks above its pre-releases.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_lists(a.pre, b.pre); c != 0)
        return c;
    if (a.build.empty() != b.build.empty())
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_lists(a.build, b.build);
}

}
