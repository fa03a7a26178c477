#include "git/fuzzy.h"

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <sched.h>
#include <thread>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include "base/utf8.h"

namespace git::fuzzy {

namespace {

// The score scale: a matched character is worth 16; word boundaries, camel humps
// and runs of consecutive characters add bonuses; gaps cost a start and a length.
constexpr int32_t score_match = 16;
constexpr int32_t gap_start = 3;
constexpr int32_t gap_extension = 1;
constexpr int32_t bonus_boundary = 8;
constexpr int32_t bonus_boundary_white = 8;
constexpr int32_t bonus_boundary_delimiter = 9;
constexpr int32_t bonus_camel = bonus_boundary - gap_start;
constexpr int32_t bonus_non_word = 8;
constexpr int32_t bonus_consecutive = gap_start + gap_extension;
constexpr int32_t first_char_multiplier = 2;
constexpr int32_t none = INT32_MIN / 4;
// Larger alignments are scored greedily instead of by the full table.
constexpr size_t max_table_cells = 1 << 16;

enum class CharClass : uint8_t { White, NonWord, Delimiter, Lower, Upper, Letter, Number };

constexpr bool is_word(CharClass c) { return c >= CharClass::Lower; }

constexpr std::array<CharClass, 128> ascii_classes = [] {
    std::array<CharClass, 128> t {};
    for (int c = 0; c < 128; ++c) {
        CharClass k = CharClass::NonWord;
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            k = CharClass::White;
        else if (c == '/')
            k = CharClass::Delimiter;
        else if (c >= 'a' && c <= 'z')
            k = CharClass::Lower;
        else if (c >= 'A' && c <= 'Z')
            k = CharClass::Upper;
        else if (c >= '0' && c <= '9')
            k = CharClass::Number;
        t[static_cast<size_t>(c)] = k;
    }
    return t;
}();

CharClass class_of(char32_t c)
{
    if (c < 0x80)
        return ascii_classes[c];
    auto u = static_cast<UChar32>(c);
    if (u_isUWhiteSpace(u))
        return CharClass::White;
    if (u_isULowercase(u))
        return CharClass::Lower;
    if (u_isUUppercase(u))
        return CharClass::Upper;
    if (u_isdigit(u))
        return CharClass::Number;
    if (u_isalpha(u))
        return CharClass::Letter;
    return CharClass::NonWord;
}

constexpr int32_t bonus_for(CharClass prev, CharClass cur)
{
    if (is_word(cur)) {
        if (prev == CharClass::White)
            return bonus_boundary_white;
        if (prev == CharClass::Delimiter)
            return bonus_boundary_delimiter;
        if (prev == CharClass::NonWord)
            return bonus_boundary;
    }
    if ((prev == CharClass::Lower && cur == CharClass::Upper) || (prev != CharClass::Number && cur == CharClass::Number))
        return bonus_camel;
    if (cur == CharClass::NonWord || cur == CharClass::Delimiter)
        return bonus_non_word;
    if (cur == CharClass::White)
        return bonus_boundary_white;
    return 0;
}

// Accented letters mapped to their base letter, from the canonical decompositions.
constexpr char32_t stripped_range = 0x2000;

std::vector<char32_t> const& stripped_table()
{
    static std::vector<char32_t> const table = [] {
        std::vector<char32_t> t(stripped_range);
        UErrorCode status = U_ZERO_ERROR;
        UNormalizer2 const* nfd = unorm2_getNFDInstance(&status);
        for (char32_t c = 0; c < stripped_range; ++c) {
            t[c] = c;
            if (c < 0x80 || U_FAILURE(status))
                continue;
            UChar buf[16];
            UErrorCode e = U_ZERO_ERROR;
            int32_t len = unorm2_getDecomposition(nfd, static_cast<UChar32>(c), buf, 16, &e);
            if (len > 1 && U_SUCCESS(e) && !U16_IS_SURROGATE(buf[0]))
                t[c] = buf[0];
        }
        return t;
    }();
    return table;
}

char32_t strip_accent(char32_t c) { return c < stripped_range ? stripped_table()[c] : c; }

char32_t lower(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool is_upper(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z';
    return u_isUUppercase(static_cast<UChar32>(c)) || u_istitle(static_cast<UChar32>(c));
}

inline char32_t fold(unsigned char c, Atom const& atom)
{
    return atom.ignore_case && c >= 'A' && c <= 'Z' ? c + 32 : c;
}

inline char32_t fold(char32_t c, Atom const& atom)
{
    if (c < 0x80)
        return atom.ignore_case && c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (atom.normalize)
        c = strip_accent(c);
    return atom.ignore_case ? lower(c) : c;
}

template<typename C>
int32_t bonus_at(C const* text, size_t j)
{
    CharClass prev = j == 0 ? CharClass::Delimiter : class_of(text[j - 1]);
    return bonus_for(prev, class_of(text[j]));
}

// The first byte equal to `a` or `b`, or `end`; sixteen bytes at a time where the CPU can.
unsigned char const* find_either(unsigned char const* p, unsigned char const* end, unsigned char a, unsigned char b)
{
#ifdef __SSE2__
    __m128i const va = _mm_set1_epi8(static_cast<char>(a));
    __m128i const vb = _mm_set1_epi8(static_cast<char>(b));
    while (end - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
        if (mask)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if (*p == a || *p == b)
            return p;
    }
    return end;
}

// The greedy in-order positions of the needle in an ASCII text; false when it does not occur.
bool greedy_ascii(Atom const& atom, unsigned char const* text, size_t n, size_t* pos)
{
    auto const* p = text;
    auto const* end = text + n;
    for (size_t i = 0; i < atom.needle.size(); ++i) {
        char32_t c = atom.needle[i];
        if (c >= 0x80)
            return false;
        auto a = static_cast<unsigned char>(c);
        auto b = atom.ignore_case && a >= 'a' && a <= 'z' ? static_cast<unsigned char>(a - 32) : a;
        p = find_either(p, end, a, b);
        if (p == end)
            return false;
        pos[i] = static_cast<size_t>(p - text);
        ++p;
    }
    return true;
}

uint16_t clamp_score(int32_t s) { return static_cast<uint16_t>(std::clamp<int32_t>(s, 0, UINT16_MAX)); }

bool is_ascii(std::string_view s)
{
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// The path as matcher text; non-ASCII paths are decoded into `buffer`.
Text make_text(std::string const& path, std::u32string& buffer)
{
    Text t;
    if (is_ascii(path)) {
        t.ascii = path;
        return t;
    }
    buffer.clear();
    size_t pos = 0;
    while (pos < path.size())
        buffer.push_back(base::utf8_next(path, pos));
    t.is_ascii = false;
    t.chars = buffer;
    return t;
}

size_t name_start(Text const& text)
{
    if (text.is_ascii) {
        auto at = text.ascii.rfind('/');
        return at == std::string_view::npos ? 0 : at + 1;
    }
    auto at = text.chars.rfind(U'/');
    return at == std::u32string_view::npos ? 0 : at + 1;
}

}

Text Text::slice(size_t from) const
{
    Text t = *this;
    if (is_ascii)
        t.ascii = ascii.substr(std::min(from, ascii.size()));
    else
        t.chars = chars.substr(std::min(from, chars.size()));
    return t;
}

Pattern parse_pattern(std::string_view query)
{
    // Cut at unescaped spaces; "\ " becomes a space of the atom.
    std::vector<std::string> raw;
    std::string current;
    for (size_t i = 0; i < query.size(); ++i) {
        if (query[i] == '\\' && i + 1 < query.size() && query[i + 1] == ' ') {
            current += ' ';
            ++i;
        } else if (query[i] == ' ') {
            raw.push_back(std::move(current));
            current.clear();
        } else {
            current += query[i];
        }
    }
    raw.push_back(std::move(current));

    Pattern pattern;
    for (auto const& piece : raw) {
        std::string a = piece;
        Atom atom;
        auto starts = [&](std::string_view p) { return a.size() >= p.size() && a.compare(0, p.size(), p) == 0; };
        if (starts("\\!") || starts("\\^") || starts("\\'")) {
            a.erase(0, 1);
        } else {
            if (starts("!")) {
                atom.negated = true;
                a.erase(0, 1);
            }
            if (starts("\\^") || starts("\\'")) {
                a.erase(0, 1);
            } else if (starts("^")) {
                atom.kind = AtomKind::Prefix;
                a.erase(0, 1);
            } else if (starts("'")) {
                atom.kind = AtomKind::Substring;
                a.erase(0, 1);
            }
        }
        if (a.size() >= 2 && a.compare(a.size() - 2, 2, "\\$") == 0) {
            a.erase(a.size() - 2, 1);
        } else if (!a.empty() && a.back() == '$') {
            a.pop_back();
            atom.kind = atom.kind == AtomKind::Fuzzy ? AtomKind::Postfix : AtomKind::Exact;
        }
        if (atom.negated && atom.kind == AtomKind::Fuzzy)
            atom.kind = AtomKind::Substring;
        if (a.empty())
            continue;
        size_t pos = 0;
        while (pos < a.size())
            atom.needle.push_back(base::utf8_next(a, pos));
        for (char32_t c : atom.needle) {
            if (is_upper(c))
                atom.ignore_case = false;
            if (strip_accent(c) != c)
                atom.normalize = false;
        }
        if (atom.ignore_case) {
            for (auto& c : atom.needle)
                c = lower(c);
        }
        pattern.atoms.push_back(std::move(atom));
    }
    return pattern;
}

std::optional<uint16_t> Matcher::match(Atom const& atom, Text const& text, std::vector<uint32_t>* positions)
{
    auto* wanted = atom.negated ? nullptr : positions;
    std::optional<uint16_t> r;
    if (text.is_ascii)
        r = match_positive(atom, reinterpret_cast<unsigned char const*>(text.ascii.data()), text.ascii.size(), wanted);
    else
        r = match_positive(atom, text.chars.data(), text.chars.size(), wanted);
    if (atom.negated)
        return r ? std::nullopt : std::optional<uint16_t>(0);
    return r;
}

template<typename C>
int32_t Matcher::run_score(Atom const&, C const* text, size_t const* pos, size_t count)
{
    int32_t score = 0, run_bonus = 0;
    for (size_t k = 0; k < count; ++k) {
        size_t j = pos[k];
        int32_t b = bonus_at(text, j);
        if (k == 0) {
            score += score_match + b * first_char_multiplier;
            run_bonus = b;
        } else if (j == pos[k - 1] + 1) {
            if (b >= bonus_boundary && b > run_bonus)
                run_bonus = b;
            score += score_match + std::max({ run_bonus, bonus_consecutive, b });
        } else {
            auto gap = static_cast<int32_t>(j - pos[k - 1] - 1);
            score += score_match + b - gap_start - (gap - 1) * gap_extension;
            run_bonus = b;
        }
    }
    return score;
}

template<typename C>
std::optional<uint16_t> Matcher::match_positive(Atom const& atom, C const* text, size_t n, std::vector<uint32_t>* positions)
{
    size_t m = atom.needle.size();
    if (m > n)
        return std::nullopt;
    if (atom.kind == AtomKind::Fuzzy)
        return fuzzy(atom, text, n, positions);
    size_t first = 0, last = n - m;
    if (atom.kind == AtomKind::Postfix)
        first = n - m;
    else if (atom.kind == AtomKind::Prefix)
        last = 0;
    else if (atom.kind == AtomKind::Exact && m != n)
        return std::nullopt;
    int32_t best = none;
    size_t best_start = 0;
    m_pos.resize(m);
    for (size_t s = first; s <= last; ++s) {
        size_t k = 0;
        while (k < m && fold(text[s + k], atom) == atom.needle[k])
            ++k;
        if (k < m)
            continue;
        for (size_t i = 0; i < m; ++i)
            m_pos[i] = s + i;
        int32_t score = run_score(atom, text, m_pos.data(), m);
        if (score > best) {
            best = score;
            best_start = s;
        }
    }
    if (best == none)
        return std::nullopt;
    if (positions) {
        for (size_t i = 0; i < m; ++i)
            positions->push_back(static_cast<uint32_t>(best_start + i));
    }
    return clamp_score(best);
}

template<typename C>
std::optional<uint16_t> Matcher::fuzzy(Atom const& atom, C const* text, size_t n, std::vector<uint32_t>* positions)
{
    auto const& needle = atom.needle;
    size_t m = needle.size();
    // A greedy pass rejects most texts cheaply and bounds the window of the table.
    m_pos.resize(m);
    if constexpr (std::is_same_v<C, unsigned char>) {
        if (!greedy_ascii(atom, text, n, m_pos.data()))
            return std::nullopt;
    } else {
        size_t i = 0;
        for (size_t j = 0; j < n && i < m; ++j) {
            if (fold(text[j], atom) == needle[i])
                m_pos[i++] = j;
        }
        if (i < m)
            return std::nullopt;
    }
    size_t start = m_pos[0];
    size_t end = n - 1;
    while (fold(text[end], atom) != needle[m - 1])
        --end;
    size_t width = end - start + 1;

    if (m == 1) {
        int32_t best = none;
        size_t at = start;
        for (size_t j = start; j <= end; ++j) {
            if (fold(text[j], atom) != needle[0])
                continue;
            int32_t s = score_match + bonus_at(text, j) * first_char_multiplier;
            if (s > best) {
                best = s;
                at = j;
            }
        }
        if (positions)
            positions->push_back(static_cast<uint32_t>(at));
        return clamp_score(best);
    }
    if (m * width > max_table_cells) {
        if (positions) {
            for (size_t k = 0; k < m; ++k)
                positions->push_back(static_cast<uint32_t>(m_pos[k]));
        }
        return clamp_score(run_score(atom, text, m_pos.data(), m));
    }

    m_bonus.resize(width);
    for (size_t c = 0; c < width; ++c)
        m_bonus[c] = bonus_at(text, start + c);
    m_score.assign(m * width, none);
    m_from.resize(m * width);
    m_run.resize(m * width);
    for (size_t c = 0; c < width; ++c) {
        if (fold(text[start + c], atom) == needle[0]) {
            m_score[c] = score_match + m_bonus[c] * first_char_multiplier;
            m_run[c] = m_bonus[c];
        }
    }
    for (size_t row = 1; row < m; ++row) {
        int32_t const* above = &m_score[(row - 1) * width];
        int32_t const* above_run = &m_run[(row - 1) * width];
        int32_t* cur = &m_score[row * width];
        int32_t* from = &m_from[row * width];
        int32_t* run = &m_run[row * width];
        int32_t gap_best = none;
        int32_t gap_from = -1;
        for (size_t c = row; c < width; ++c) {
            if (c >= 2) {
                if (gap_best > none)
                    gap_best -= gap_extension;
                int32_t v = above[c - 2];
                if (v > none && v - gap_start >= gap_best) {
                    gap_best = v - gap_start;
                    gap_from = static_cast<int32_t>(c - 2);
                }
            }
            if (fold(text[start + c], atom) != needle[row])
                continue;
            int32_t b = m_bonus[c];
            int32_t best = none;
            if (above[c - 1] > none) {
                int32_t rb = above_run[c - 1];
                if (b >= bonus_boundary && b > rb)
                    rb = b;
                best = above[c - 1] + score_match + std::max({ rb, bonus_consecutive, b });
                from[c] = static_cast<int32_t>(c - 1);
                run[c] = rb;
            }
            if (gap_from >= 0 && gap_best > none) {
                int32_t v = gap_best + score_match + b;
                if (v > best) {
                    best = v;
                    from[c] = gap_from;
                    run[c] = b;
                }
            }
            cur[c] = best;
        }
    }
    int32_t const* last_row = &m_score[(m - 1) * width];
    size_t best_c = 0;
    int32_t best = none;
    for (size_t c = 0; c < width; ++c) {
        if (last_row[c] > best) {
            best = last_row[c];
            best_c = c;
        }
    }
    if (best <= none)
        return std::nullopt;
    if (positions) {
        size_t base_index = positions->size();
        positions->resize(base_index + m);
        size_t c = best_c;
        for (size_t row = m; row-- > 0;) {
            (*positions)[base_index + row] = static_cast<uint32_t>(start + c);
            if (row > 0)
                c = static_cast<size_t>(m_from[row * width + c]);
        }
    }
    return clamp_score(best);
}

uint64_t file_name_start(std::string_view path)
{
    auto at = path.rfind('/');
    if (at == std::string_view::npos)
        return 0;
    uint64_t chars = 0;
    size_t pos = 0;
    while (pos <= at) {
        base::utf8_next(path, pos);
        ++chars;
    }
    return chars;
}

std::vector<Scored> score_chunk(Pattern const& pattern, std::span<std::string const> chunk, size_t chunk_number, size_t chunk_size)
{
    Matcher matcher;
    std::u32string buffer;
    std::vector<Scored> hits;
    auto all_hold = [&](Text const& text, uint32_t& sum) {
        sum = 0;
        for (auto const& atom : pattern.atoms) {
            auto r = matcher.match(atom, text);
            if (!r)
                return false;
            sum += *r;
        }
        return true;
    };
    // A fuzzy atom missing from the whole path is missing from its file name too,
    // so one cheap scan rejects most paths before any scoring.
    std::vector<Atom const*> required;
    size_t longest = 0;
    for (auto const& atom : pattern.atoms) {
        if (!atom.negated && atom.kind == AtomKind::Fuzzy) {
            required.push_back(&atom);
            longest = std::max(longest, atom.needle.size());
        }
    }
    std::vector<size_t> scratch(longest);
    auto rejected = [&](Text const& text) {
        if (!text.is_ascii)
            return false;
        auto const* bytes = reinterpret_cast<unsigned char const*>(text.ascii.data());
        for (auto const* atom : required) {
            if (!greedy_ascii(*atom, bytes, text.ascii.size(), scratch.data()))
                return true;
        }
        return false;
    };
    for (size_t k = 0; k < chunk.size(); ++k) {
        auto text = make_text(chunk[k], buffer);
        if (rejected(text))
            continue;
        size_t s = name_start(text);
        int64_t path_score = 0;
        uint32_t sum = 0;
        if (all_hold(text.slice(s), sum))
            path_score = 2 * static_cast<int64_t>(sum);
        else if (s > 0 && all_hold(text, sum))
            path_score = sum;
        else
            continue;
        auto length = static_cast<int64_t>(text.size());
        hits.push_back({ path_score - length / 4, chunk_number * chunk_size + k });
    }
    return hits;
}

size_t available_threads()
{
    size_t count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = static_cast<size_t>(CPU_COUNT(&set));
    if (count == 0)
        count = std::thread::hardware_concurrency();
    // A cgroup CPU quota ("max" or "<quota> <period>") lowers the count.
    std::ifstream cgroup("/proc/self/cgroup");
    std::string line, dir;
    while (std::getline(cgroup, line)) {
        if (line.rfind("0::", 0) == 0)
            dir = line.substr(3);
    }
    std::ifstream cpu_max("/sys/fs/cgroup" + dir + "/cpu.max");
    std::string quota;
    uint64_t period = 0;
    if (cpu_max >> quota >> period && quota != "max" && period > 0) {
        try {
            uint64_t q = std::stoull(quota);
            auto limit = static_cast<size_t>(std::max<uint64_t>(1, (q + period - 1) / period));
            count = count ? std::min(count, limit) : limit;
        } catch (std::exception const&) {
        }
    }
    return count ? count : 1;
}

std::vector<FuzzyMatch> fuzzy_find(std::string_view query, std::span<std::string const> paths, uint64_t limit)
{
    return fuzzy_find(query, paths, limit, available_threads());
}

std::vector<FuzzyMatch> fuzzy_find(std::string_view query, std::span<std::string const> paths, uint64_t limit, size_t threads)
{
    std::vector<FuzzyMatch> result;
    auto trimmed = base::trim(query);
    if (trimmed.empty()) {
        auto count = std::min<uint64_t>(paths.size(), limit);
        for (uint64_t i = 0; i < count; ++i)
            result.push_back({ i, 0, {} });
        return result;
    }
    if (limit == 0 || paths.empty())
        return result;
    auto pattern = parse_pattern(trimmed);

    size_t n = paths.size();
    threads = std::max<size_t>(threads, 1);
    size_t chunk_size = std::max<size_t>((n + threads - 1) / threads, 4096);
    size_t chunks = (n + chunk_size - 1) / chunk_size;
    std::vector<std::vector<Scored>> scored(chunks);
    auto body = [&](size_t c) {
        try {
            auto slice = paths.subspan(c * chunk_size, std::min(chunk_size, n - c * chunk_size));
            scored[c] = score_chunk(pattern, slice, c, chunk_size);
        } catch (...) {
            // A chunk that fails contributes no hits; the others stand.
            scored[c].clear();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(chunks);
    for (size_t c = 0; c < chunks; ++c) {
        try {
            workers.emplace_back(body, c);
        } catch (std::system_error const&) {
            body(c);
        }
    }
    for (auto& w : workers)
        w.join();

    std::vector<Scored> hits;
    for (auto& list : scored)
        hits.insert(hits.end(), list.begin(), list.end());
    auto better = [&](Scored const& a, Scored const& b) {
        if (a.first != b.first)
            return a.first > b.first;
        auto la = paths[a.second].size(), lb = paths[b.second].size();
        if (la != lb)
            return la < lb;
        return a.second < b.second;
    };
    if (limit >= hits.size()) {
        std::sort(hits.begin(), hits.end(), better);
    } else if (limit == 1) {
        auto best = *std::min_element(hits.begin(), hits.end(), better);
        hits.assign(1, best);
    } else {
        std::nth_element(hits.begin(), hits.begin() + static_cast<ptrdiff_t>(limit - 1), hits.end(), better);
        hits.resize(limit);
        std::sort(hits.begin(), hits.end(), better);
    }

    Matcher matcher;
    std::u32string buffer;
    std::vector<uint32_t> positions;
    for (auto const& [score, index] : hits) {
        auto text = make_text(paths[index], buffer);
        size_t s = name_start(text);
        positions.clear();
        bool in_name = false;
        if (s > 0) {
            auto name = text.slice(s);
            in_name = true;
            for (auto const& atom : pattern.atoms) {
                if (!matcher.match(atom, name, &positions)) {
                    in_name = false;
                    break;
                }
            }
            if (in_name) {
                for (auto& p : positions)
                    p += static_cast<uint32_t>(s);
            }
        }
        if (!in_name) {
            positions.clear();
            for (auto const& atom : pattern.atoms) {
                if (!matcher.match(atom, text, &positions))
                    break;
            }
        }
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        result.push_back({ index, score, std::vector<uint64_t>(positions.begin(), positions.end()) });
    }
    return result;
}

}
