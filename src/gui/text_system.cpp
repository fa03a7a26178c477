/*
 * Turns UTF-8 text into positioned glyphs, wrapped or shortened lines and glyph bitmaps:
 * fontconfig picks font files, HarfBuzz shapes, FreeType draws and ICU finds line breaks. A
 * requested font becomes a chain of faces, each character takes a face from it, and stretches of
 * one face are shaped one after another along a shared pen. Finished lines are cached by text,
 * size and runs, and wrapping and truncation measure on them. Face ids index a list that grows
 * until destruction, while chains and lines are dropped when a later registration could change a
 * match. Font queries first join a registration still running in the background.
 */
#include "gui/text_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/log.h"

namespace gui {

namespace {

// Set by the constructor and cleared by the destructor, so the free registration functions can
// drop cached matches without creating the text system. While it is null there are no cached
// matches to drop.
FontTextSystem* g_instance = nullptr;

void ensure_fontconfig()
{
    // A function-local static is initialized once even when the background thread and another
    // thread arrive together; the later one waits for FcInit to return. A failed start is not
    // tried again.
    static bool ready = [] { return FcInit() == FcTrue; }();
    (void)ready;
}

// Registrations running in the background; joined at exit when no text ever waited.
struct Pending {
    // Guards the thread handle, so two waiting threads cannot both join it.
    std::mutex mutex;
    std::thread thread;
    // Stays true until a waiter has joined the thread, not just until the callback returns. Being
    // atomic, it lets the usual case with nothing pending skip the lock.
    std::atomic<bool> running { false };
    ~Pending()
    {
        // Destroying a std::thread that is still joinable calls std::terminate. One that a waiter
        // has joined is no longer joinable and is passed over.
        if (thread.joinable())
            thread.join();
    }
};
Pending g_pending;
// True on the thread that runs the registrations. It keeps that thread from waiting for itself
// when it makes a font query, and from clearing caches that another thread may be using.
thread_local bool t_registering = false;

// Before a font match: the fonts registered in the background are all in.
void await_registrations()
{
    if (t_registering || !g_pending.running.load(std::memory_order_acquire))
        return;
    // A second waiter blocks here until the first one's join is done, then finds the thread no
    // longer joinable and goes on.
    std::lock_guard lock(g_pending.mutex);
    if (g_pending.thread.joinable())
        g_pending.thread.join();
    g_pending.running.store(false, std::memory_order_release);
}

// One code point from UTF-8 at i (advancing i); invalid bytes read as U+FFFD one at a time.
char32_t next_char(std::string_view s, size_t& i)
{
    auto b = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes follow the
    // three-byte pattern. A stray continuation byte such as 0x82 fits none of the patterns and
    // gets 0.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // The caller guarantees i < s.size(). Every way out moves i forward by at least one byte, so
    // loops over the text end even on malformed input or a sequence cut off at the end.
    if (len == 0 || i + size_t(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
        auto cb = static_cast<unsigned char>(s[i + size_t(k)]);
        if ((cb & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        c = (c << 6) | (cb & 0x3F);
    }
    i += size_t(len);
    return c;
}

// Characters that belong to the one before them and must come from the same face.
bool joins_previous(char32_t c)
{
    // Listed by code point because the mark categories below would miss some of them: U+200D is a
    // format character and U+1F3FB to U+1F3FF are symbols.
    if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    auto type = u_charType(UChar32(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many bytes of b as a has. The casts
    // matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// What read_match takes out of a fontconfig pattern. The slant and weight are meant to describe
// what the file itself draws, since synthesis_for compares them with the request to decide what
// must be imitated.
struct Match {
    std::string path;
    int index { 0 };
    bool family_matches { false };
    bool slanted { false };
    int weight { 400 }; // OpenType scale
};

// Bits that can be combined. They are part of the key in face_for_path, so one font file drawn
// plain and drawn slanted are two faces with separate ids and rasters.
constexpr int synthetic_oblique = 1;
constexpr int synthetic_bold = 2;

// An italic asked of a family without one is slanted, a bold asked of one without it is
// thickened, so the style still shows (a fallback face for CJK text often has neither).
int synthesis_for(Match const& m, int weight, FontStyle style)
{
    int out = 0;
    if (style == FontStyle::Italic && !m.slanted)
        out |= synthetic_oblique;
    // Asked for 700, a face of weight 400 is thickened because 600 <= 700. Asked for 600, a face
    // of 500 is left alone because 700 > 600, and requests under 600 are not thickened at all.
    if (weight >= 600 && m.weight + 200 <= weight)
        out |= synthetic_bold;
    return out;
}

// Every fontconfig query starts here, so each waits for fonts registered in the background.
FcPattern* base_pattern(std::string const& family, int weight, FontStyle style)
{
    await_registrations();
    ensure_fontconfig();
    FcPattern* p = FcPatternCreate();
    if (!family.empty())
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<FcChar8 const*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 100, 1000)));
    FcPatternAddInteger(p, FC_SLANT, style == FontStyle::Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must run before matching: the first applies the configuration's aliases
    // and preferences, the second fills in what is still unset. The caller owns the returned
    // pattern and must destroy it.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    return p;
}

// The names a match may carry and still be the family asked for: the family, and the
// families the configuration prefers in its place (an alias puts them before it).
std::vector<std::string> family_names(FcPattern* substituted, std::string const& family)
{
    std::vector<std::string> out;
    FcChar8* name = nullptr;
    // The list ends at the requested name, because the names after it are mere fallbacks. If
    // substitution yields A, B, C for a request of B, then A and B count as the family and C does
    // not.
    for (int i = 0; FcPatternGetString(substituted, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        out.emplace_back(reinterpret_cast<char const*>(name));
        if (equal_ignoring_case(out.back(), family))
            return out;
    }
    return { family };
}

// The strings fontconfig hands out belong to the pattern, so the path is copied and the caller may
// destroy the pattern afterwards. A pattern without a file cannot be opened and gives no match.
std::optional<Match> read_match(FcPattern* m, std::vector<std::string> const& families)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(m, FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    Match out;
    out.path = reinterpret_cast<char const*>(file);
    int index = 0;
    if (FcPatternGetInteger(m, FC_INDEX, 0, &index) == FcResultMatch)
        out.index = index;
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(m, FC_SLANT, 0, &slant) == FcResultMatch)
        out.slanted = slant != FC_SLANT_ROMAN;
    // fontconfig has its own weight scale, with 80 for regular and 200 for bold. Converted, these
    // become 400 and 700, comparable with the requested weight.
    double weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(m, FC_WEIGHT, 0, &weight) == FcResultMatch)
        out.weight = int(std::lround(FcWeightToOpenTypeDouble(weight)));
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        for (auto const& family : families)
            if (equal_ignoring_case(reinterpret_cast<char const*>(name), family))
                out.family_matches = true;
    }
    // fontconfig's own synthesis of a missing italic or bold, as its configuration asks.
    FcMatrix* matrix = nullptr;
    // A shear matrix means the reported slant would come from transforming an upright file. This
    // code does not apply that matrix, so the face counts as upright and synthesis_for adds its
    // own slant.
    if (FcPatternGetMatrix(m, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix && matrix->xy != 0)
        out.slanted = false;
    // Likewise for weight: an emboldened pattern is counted as 400, so that a request for 700
    // passes the test in synthesis_for and is thickened when drawn.
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(m, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden)
        out.weight = 400;
    return out;
}

std::optional<Match> match_family(std::string const& family, int weight, FontStyle style)
{
    FcPattern* p = base_pattern(family, weight, style);
    FcResult result;
    // fontconfig answers with its nearest font even when the family is not installed. A result is
    // therefore no proof that the family exists; callers look at family_matches for that.
    FcPattern* m = FcFontMatch(nullptr, p, &result);
    if (!m) {
        FcPatternDestroy(p);
        return std::nullopt;
    }
    auto out = read_match(m, family_names(p, family));
    FcPatternDestroy(p);
    FcPatternDestroy(m);
    return out;
}

// fontconfig's own choice of a face that has `c`, preferring ones like the requested font.
std::optional<Match> match_char(std::string const& family, int weight, FontStyle style, char32_t c)
{
    FcPattern* p = base_pattern(family, weight, style);
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, FcChar32(c));
    FcPatternAddCharSet(p, FC_CHARSET, wanted);
    FcResult result;
    // The set is ordered by closeness to the request. Passing FcFalse keeps fonts that add no new
    // characters over earlier ones, so no candidate is trimmed away.
    FcFontSet* set = FcFontSort(nullptr, p, FcFalse, nullptr, &result);
    std::optional<Match> out;
    if (set) {
        // Sorting treats the character set as a preference, so each candidate is tested for the
        // character and the first that has it wins. Its data is copied by read_match before the
        // set is destroyed.
        for (int i = 0; i < set->nfont && !out; ++i) {
            FcCharSet* cs = nullptr;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) == FcResultMatch && FcCharSetHasChar(cs, FcChar32(c)))
                out = read_match(set->fonts[i], family_names(p, family));
        }
        FcFontSetDestroy(set);
    }
    FcCharSetDestroy(wanted);
    FcPatternDestroy(p);
    return out;
}

// Builds a binary cache key from what affects shaping. Colour is left out, so runs that differ
// only in colour share one layout and whoever paints must take colours from its own runs. A new
// font property that changes glyphs has to be added here.
std::string line_key(std::string_view text, float font_size, std::span<TextRun const> runs)
{
    std::string key;
    key.reserve(text.size() + 32 + runs.size() * 24);
    key.append(text);
    key.push_back('\0');
    key.append(reinterpret_cast<char const*>(&font_size), sizeof font_size);
    for (auto const& r : runs) {
        key.append(reinterpret_cast<char const*>(&r.len), sizeof r.len);
        key.append(r.font.family);
        key.push_back('\0');
        key.append(reinterpret_cast<char const*>(&r.font.weight), sizeof r.font.weight);
        key.push_back(char(r.font.style));
        for (auto const& f : r.font.features) {
            key.append(f.tag, 4);
            key.append(reinterpret_cast<char const*>(&f.value), sizeof f.value);
        }
        // The separators keep neighbouring names apart: the fallbacks AB, C and A, BC would
        // otherwise give the same bytes.
        for (auto const& fb : r.font.fallbacks) {
            key.push_back('\1');
            key.append(fb);
        }
        key.push_back('\2');
    }
    return key;
}

}

struct FontTextSystem::Face {
    std::string path;
    int index { 0 };
    std::string family;
    FT_Face ft { nullptr };
    hb_font_t* hb { nullptr };
    bool color { false };
    // Font units per em for a scalable face, but the pixel height of the chosen strike for a
    // bitmap-only one.
    float upem { 1000 };
    int synthesis { 0 };

    ~Face()
    {
        // The HarfBuzz font goes first because its face holds a reference to the FreeType face and
        // reads from it.
        if (hb)
            hb_font_destroy(hb);
        if (ft)
            FT_Done_Face(ft);
    }
    // Glyph 0 is the missing glyph. The face must have been opened: ids are put in a chain only
    // after their ft was found non-null.
    bool has(char32_t c) const { return FT_Get_Char_Index(ft, FT_ULong(c)) != 0; }
};

struct FontTextSystem::Chain {
    Font font;
    std::vector<FontId> faces; // the family, then the fallbacks that exist, in order
    std::vector<hb_feature_t> features;
    // Answers for characters the chain's own faces lack. Failed searches are stored too, as the
    // first face, so a character no font has costs one search per chain.
    std::unordered_map<char32_t, FontId> by_char;
    // Faces the system's fallback already chose for this chain: tried before asking it again,
    // which keeps a page of CJK text from one fontconfig search per character.
    std::vector<FontId> found;
};

// Fontconfig starts on the first match, not here: the fonts registered in the background
// start it too, and waiting for that would hold the window's start.
FontTextSystem::FontTextSystem()
{
    // If FreeType fails to start, the library stays null and face_for_path records each font as
    // unopened instead of calling into it.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        base::log("text", "FreeType does not start");
    m_library = library;
    g_instance = this;
}

FontTextSystem::~FontTextSystem()
{
    m_rasters.clear();
    // Faces belong to the FreeType library, which frees any that remain when it shuts down. They
    // must be released before it, or their destructors would touch freed memory.
    m_faces.clear();
    if (m_library)
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
    if (g_instance == this)
        g_instance = nullptr;
}

// An unknown id gives null. This matters because id 0 also stands in for a chain without faces,
// when the list may be empty.
FontTextSystem::Face* FontTextSystem::face(FontId id) const { return id < m_faces.size() ? m_faces[id].get() : nullptr; }

FontId FontTextSystem::face_for_path(std::string const& path, int index, int synthesis)
{
    auto key = std::make_tuple(path, index, synthesis);
    if (auto it = m_face_ids.find(key); it != m_face_ids.end())
        return it->second;
    auto f = std::make_unique<Face>();
    f->path = path;
    f->index = index;
    f->synthesis = synthesis;
    // A file that does not open still gets an id and a place in the map, so the failure is logged
    // once per key and not retried. Callers therefore have to check ft before using a face.
    if (!m_library || FT_New_Face(static_cast<FT_Library>(m_library), path.c_str(), index, &f->ft) != 0) {
        base::log("text", fmt::format("cannot open the font {}", path));
        f->ft = nullptr;
    }
    if (f->ft) {
        f->family = f->ft->family_name ? f->ft->family_name : "";
        f->color = FT_HAS_COLOR(f->ft);
        f->upem = f->ft->units_per_EM > 0 ? float(f->ft->units_per_EM) : 1000.f;
        if (FT_IS_SCALABLE(f->ft))
            FT_Set_Char_Size(f->ft, 0, 16 * 64, 72, 72);
        else if (f->ft->num_fixed_sizes > 0)
            FT_Select_Size(f->ft, 0);
        // The HarfBuzz font is made from the face, not from FreeType's current size, so its
        // advances follow hb_font_set_scale and rasterize_glyph may change the FreeType size
        // freely. The font holds its own reference to the face, hence the local one is dropped.
        hb_face_t* hb_face = hb_ft_face_create_referenced(f->ft);
        f->hb = hb_font_create(hb_face);
        hb_face_destroy(hb_face);
        if (!FT_IS_SCALABLE(f->ft))
            f->upem = float(f->ft->size->metrics.y_ppem);
    }
    FontId id = FontId(m_faces.size());
    m_faces.push_back(std::move(f));
    m_face_ids.emplace(key, id);
    return id;
}

// The returned reference stays valid while other chains are added, since the map owns each chain
// through a pointer. It ends when forget_matches clears the map.
FontTextSystem::Chain& FontTextSystem::chain(Font const& font)
{
    TextRun probe;
    probe.font = font;
    // With empty text, size zero and a default run length, the key varies with the font alone.
    std::string key = line_key("", 0, std::span<TextRun const>(&probe, 1));
    if (auto it = m_chains.find(key); it != m_chains.end())
        return *it->second;
    auto c = std::make_unique<Chain>();
    c->font = font;
    auto add = [&](std::string const& family) {
        auto m = match_family(family, font.weight, font.style);
        // Without this test an uninstalled family would put fontconfig's unrelated substitute
        // ahead of the fallbacks the caller named.
        if (m && m->family_matches) {
            FontId id = face_for_path(m->path, m->index, synthesis_for(*m, font.weight, font.style));
            if (face(id)->ft && std::find(c->faces.begin(), c->faces.end(), id) == c->faces.end())
                c->faces.push_back(id);
        }
    };
    add(font.family);
    for (auto const& fb : font.fallbacks)
        add(fb);
    if (c->faces.empty()) {
        // Neither the family nor a fallback is installed: fontconfig's nearest choice.
        if (auto m = match_family(font.family, font.weight, font.style)) {
            FontId id = face_for_path(m->path, m->index, synthesis_for(*m, font.weight, font.style));
            if (face(id)->ft)
                c->faces.push_back(id);
        }
    }
    for (auto const& f : font.features)
        c->features.push_back({ HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END });
    // Taken before c is moved into the map; c itself is empty afterwards.
    auto& out = *c;
    m_chains.emplace(std::move(key), std::move(c));
    return out;
}

FontId FontTextSystem::face_for_char(Chain& chain, char32_t c)
{
    // The order is the chain's own faces, remembered answers, faces found for earlier characters,
    // and last a fontconfig search, which is by far the slowest.
    for (auto id : chain.faces) {
        if (face(id)->has(c))
            return id;
    }
    if (auto it = chain.by_char.find(c); it != chain.by_char.end())
        return it->second;
    for (auto id : chain.found) {
        if (face(id)->has(c)) {
            chain.by_char.emplace(c, id);
            return id;
        }
    }
    // When nothing has the character, the first face is used and shows its missing glyph. Spaces,
    // control characters and U+FFFD, which also stands for malformed bytes, are not worth a
    // search.
    FontId found = chain.faces.empty() ? FontId(0) : chain.faces[0];
    if (c > 0x20 && c != 0xFFFD) {
        if (auto m = match_char(chain.font.family, chain.font.weight, chain.font.style, c)) {
            FontId id = face_for_path(m->path, m->index, synthesis_for(*m, chain.font.weight, chain.font.style));
            // The opened file is asked again, because fontconfig's record of its characters need
            // not agree with what FreeType finds.
            if (face(id)->ft && face(id)->has(c)) {
                found = id;
                chain.found.push_back(id);
            }
        }
    }
    chain.by_char.emplace(c, found);
    return found;
}

FontId FontTextSystem::resolve(Font const& font)
{
    auto& c = chain(font);
    return c.faces.empty() ? 0 : c.faces[0];
}

FontMetrics FontTextSystem::metrics(FontId id, float font_size)
{
    FontMetrics m;
    auto* f = face(id);
    if (!f || !f->ft)
        return m;
    // Pixels per font unit. At size 20 with 1000 units per em, k is 0.02: an ascender of 800 gives
    // 16, a descender of -200 gives 4, and a height of 1200 leaves a line gap of 24 - 16 - 4 = 4.
    float k = font_size / f->upem;
    FT_Face ft = f->ft;
    if (FT_IS_SCALABLE(ft)) {
        m.ascent = float(ft->ascender) * k;
        m.descent = float(-ft->descender) * k;
        m.line_gap = std::max(0.f, float(ft->height) * k - m.ascent - m.descent);
        // FreeType measures upwards from the baseline, so the sign is turned to give a distance
        // below it, as for the descent.
        m.underline_position = float(-ft->underline_position) * k;
        m.underline_thickness = std::max(1.f, float(ft->underline_thickness) * k);
    } else {
        m.ascent = font_size * 0.8f;
        m.descent = font_size * 0.2f;
    }
    // HarfBuzz works in whole numbers, so positions are kept in 64ths of a pixel and divided by 64
    // on the way out. The scale is set before each use because one face serves all sizes.
    int scale = int(std::lround(font_size * 64));
    hb_font_set_scale(f->hb, scale, scale);
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(f->hb, 'm', &glyph))
        m.em_advance = float(hb_font_get_glyph_h_advance(f->hb, glyph)) / 64.f;
    return m;
}

std::shared_ptr<LineLayout> FontTextSystem::shape(std::string_view text, float font_size, std::span<TextRun const> runs)
{
    ++m_lines_shaped;
    auto line = std::make_shared<LineLayout>();
    line->text = std::string(text);
    line->font_size = font_size;

    // Byte ranges with their chains; text past the runs takes the last run's font.
    struct Span {
        size_t start, end;
        Chain* chain;
    };
    std::vector<Span> spans;
    // With 10 bytes of text and runs of 4 and 3, the spans are 0 to 4, 4 to 7, and 7 to 10 in the
    // second run's font. Run lengths beyond the text are clipped.
    size_t at = 0;
    static Font const default_font {};
    for (auto const& r : runs) {
        if (at >= text.size())
            break;
        size_t end = std::min(text.size(), at + r.len);
        if (end > at)
            spans.push_back({ at, end, &chain(r.font) });
        at = end;
    }
    if (at < text.size())
        spans.push_back({ at, text.size(), &chain(runs.empty() ? default_font : runs.back().font) });
    // Goes over the runs, not the spans, so empty text with a run still gets a height. Only each
    // chain's first face counts: a character from a fallback font does not change the line's
    // ascent or descent.
    for (auto const& r : runs) {
        auto& c = chain(r.font);
        if (!c.faces.empty()) {
            auto m = metrics(c.faces[0], font_size);
            line->ascent = std::max(line->ascent, m.ascent);
            line->descent = std::max(line->descent, m.descent);
        }
    }
    if (runs.empty() && !spans.empty() && !spans[0].chain->faces.empty()) {
        auto m = metrics(spans[0].chain->faces[0], font_size);
        line->ascent = m.ascent;
        line->descent = m.descent;
    }

    // Segments of one face within one span.
    struct Segment {
        size_t start, end;
        FontId face;
        Chain* chain;
    };
    std::vector<Segment> segments;
    for (auto const& span : spans) {
        size_t i = span.start;
        // Reset for each span, so a mark at the start of a run is looked up in that run's own
        // font.
        std::optional<FontId> previous;
        while (i < span.end) {
            size_t start = i;
            char32_t c = next_char(text, i);
            FontId id = previous && joins_previous(c) ? *previous : face_for_char(*span.chain, c);
            previous = id;
            // Neighbouring characters are joined when both face and chain agree, letting ligatures
            // and kerning work across them. The chain is compared as well because two chains can
            // share a face yet ask for different features.
            if (!segments.empty() && segments.back().face == id && segments.back().chain == span.chain && segments.back().end == start)
                segments.back().end = i;
            else
                segments.push_back({ start, i, id, span.chain });
        }
    }

    hb_buffer_t* buffer = hb_buffer_create();
    int scale = int(std::lround(font_size * 64));
    float pen = 0;
    for (auto const& seg : segments) {
        auto* f = face(seg.face);
        if (!f || !f->hb)
            continue;
        hb_buffer_clear_contents(buffer);
        // The whole text is passed with an offset and length, so HarfBuzz sees the context around
        // the segment and reports clusters as byte offsets into the full line, which wrapping and
        // truncation rely on.
        hb_buffer_add_utf8(buffer, text.data(), int(text.size()), unsigned(seg.start), int(seg.end - seg.start));
        // Set before the guess, which fills in only what is still unset: script and language are
        // guessed, the direction stays left to right.
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_font_set_scale(f->hb, scale, scale);
        hb_shape(f->hb, buffer, seg.chain->features.data(), unsigned(seg.chain->features.size()));
        unsigned count = 0;
        auto* infos = hb_buffer_get_glyph_infos(buffer, &count);
        auto* positions = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; ++g) {
            ShapedGlyph glyph;
            glyph.font = seg.face;
            glyph.glyph = infos[g].codepoint;
            // HarfBuzz's y grows upwards and the layout's downwards, hence the minus. The pen runs
            // on across segments, so positions are relative to the line's start.
            glyph.position = { pen + float(positions[g].x_offset) / 64.f, -float(positions[g].y_offset) / 64.f };
            glyph.index = infos[g].cluster;
            glyph.is_color = f->color;
            line->glyphs.push_back(glyph);
            pen += float(positions[g].x_advance) / 64.f;
        }
    }
    hb_buffer_destroy(buffer);
    line->width = pen;
    return line;
}

std::shared_ptr<LineLayout const> FontTextSystem::layout_line(std::string_view text, float font_size, std::span<TextRun const> runs)
{
    auto key = line_key(text, font_size, runs);
    if (auto it = m_frame_lines.find(key); it != m_frame_lines.end())
        return it->second;
    // A line used in the last frame is carried into this one without shaping. The result is shared
    // by pointer, so it must stay unchanged.
    if (auto it = m_previous_lines.find(key); it != m_previous_lines.end()) {
        auto line = it->second;
        m_frame_lines.emplace(std::move(key), line);
        return line;
    }
    std::shared_ptr<LineLayout const> line = shape(text, font_size, runs);
    m_frame_lines.emplace(std::move(key), line);
    return line;
}

void FontTextSystem::end_frame()
{
    // A line lives as long as each frame asks for it: missing for one whole frame, it is dropped
    // at the end of that frame. The clear is needed because a moved-from map has no guaranteed
    // contents.
    m_previous_lines = std::move(m_frame_lines);
    m_frame_lines.clear();
    // Glyph rasters are small and reused across frames; bound them anyway.
    if (m_rasters.size() > 50000)
        m_rasters.clear();
}

WrappedLine FontTextSystem::wrap_line(std::string_view text, float font_size, std::span<TextRun const> runs, float wrap_width)
{
    WrappedLine out;
    out.layout = layout_line(text, font_size, runs);
    auto const& line = *out.layout;
    if (line.width <= wrap_width || text.empty())
        return out;

    // ICU works in UTF-16: map its offsets back to bytes.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // Maps UTF-16 offsets to byte offsets, with the end of the text as the default. For é followed
    // by a space and a, units 0, 1, 2 and 3 map to bytes 0, 2, 3 and 4. A character above U+FFFF
    // takes two units, and only the first gets its byte offset.
    std::vector<size_t> byte_of(size_t(u.length()) + 1, text.size());
    {
        size_t b = 0;
        int32_t k = 0;
        while (b < text.size() && k < u.length()) {
            byte_of[size_t(k)] = b;
            size_t before = b;
            char32_t c = next_char(text, b);
            (void)before;
            k += c > 0xFFFF ? 2 : 1;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createLineInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !breaks)
        return out;
    breaks->setText(u);
    std::vector<size_t> opportunities;
    // Each entry is where a new line may start, just after any blanks that follow a word. The last
    // one is the end of the text.
    for (int32_t p = breaks->next(); p != icu::BreakIterator::DONE; p = breaks->next())
        opportunities.push_back(byte_of[size_t(std::min(p, u.length()))]);

    auto is_space = [&](size_t i) { return text[i] == ' ' || text[i] == '\t'; };
    // Width of [start, end) without its trailing blanks.
    auto visible_end_x = [&](size_t end) {
        size_t e = end;
        // Blanks before a break may hang past the edge, so a word that fits is not pushed down by
        // the space behind it.
        while (e > 0 && is_space(e - 1))
            --e;
        return line.x_for_index(e);
    };

    size_t start = 0;
    float start_x = 0;
    size_t last_fit = 0;
    // Takes as many words as fit. With a width of 50, breaks at byte 6 and 11 and visible ends at
    // x 30 and 55, byte 6 fits and 11 does not, so a line starts at 6 and 11 is measured again
    // from there.
    for (size_t oi = 0; oi < opportunities.size(); ++oi) {
        size_t b = opportunities[oi];
        if (b <= start)
            continue;
        if (visible_end_x(b) - start_x <= wrap_width) {
            last_fit = b;
            continue;
        }
        // A word wider than the line keeps its line to itself, whole: the caller
        // gives it its width or ellipsizes it, it never breaks inside.
        start = last_fit > start ? last_fit : b;
        // A line start at the end of the text would add an empty last line.
        if (start >= text.size())
            break;
        start_x = line.x_for_index(start);
        out.wrap_indices.push_back(start);
        out.wrap_x.push_back(start_x);
        last_fit = start;
        // At index 0 the unsigned value wraps around and the loop's increment brings it back to 0.
        // It cannot loop forever, since start has moved forward each time.
        --oi; // look at this opportunity again from the new line start
    }
    return out;
}

std::shared_ptr<LineLayout const> FontTextSystem::truncate_line(std::string_view text, float font_size, std::span<TextRun const> runs, float max_width, std::string_view ellipsis)
{
    auto full = layout_line(text, font_size, runs);
    if (full->width <= max_width)
        return full;
    // The ellipsis takes the style of the run it ends.
    Font const ellipsis_font = runs.empty() ? Font {} : runs.back().font;
    TextRun er;
    er.len = ellipsis.size();
    er.font = ellipsis_font;
    // The ellipsis is measured on its own, through the same cache, so repeated truncations in one
    // style do not shape it again.
    float ellipsis_width = layout_line(ellipsis, font_size, std::span<TextRun const>(&er, 1))->width;
    size_t cut = 0;
    // Finds the last cluster start that leaves room for the ellipsis. With a limit of 50 and an
    // ellipsis of 10, a cluster starting at x 40 can be the cut and one at 48 ends the search.
    // Cutting at cluster starts keeps characters whole; if none fits, the ellipsis stands alone,
    // even when wider than the limit.
    for (auto const& g : full->glyphs) {
        if (g.index > cut && full->x_for_index(g.index) + ellipsis_width <= max_width)
            cut = g.index;
        else if (g.index > cut)
            break;
    }
    while (cut > 0 && (text[cut - 1] == ' ' || text[cut - 1] == '\t'))
        --cut;
    std::string shortened(text.substr(0, cut));
    shortened += ellipsis;
    std::vector<TextRun> cut_runs;
    size_t at = 0;
    // Trims the runs to the kept text: lengths 5 and 6 with a cut at 7 become 5 and 2.
    for (auto const& r : runs) {
        if (at >= cut)
            break;
        auto piece = r;
        piece.len = std::min(r.len, cut - at);
        at += piece.len;
        cut_runs.push_back(std::move(piece));
    }
    if (runs.empty()) {
        // No runs: the whole text, ellipsis included, takes the default font.
    } else if (!cut_runs.empty() && cut_runs.back().font == ellipsis_font) {
        cut_runs.back().len += ellipsis.size();
    } else {
        er.color = runs.back().color;
        cut_runs.push_back(er);
    }
    return layout_line(shortened, font_size, cut_runs);
}

std::shared_ptr<RasterImage const> FontTextSystem::rasterize_glyph(FontId id, std::uint32_t glyph, float font_size, float scale, Point& origin)
{
    // Size in 64ths of a device pixel: 12 at scale 1.5 gives 1152. Rounding it for the key lets
    // sizes that differ by less than that step share a raster.
    int size64 = int(std::lround(font_size * scale * 64));
    RasterKey key { id, glyph, size64 };
    // A hit may hold a null raster: blank glyphs and failed loads are remembered too, so they are
    // not loaded again.
    if (auto it = m_rasters.find(key); it != m_rasters.end()) {
        origin = it->second.origin;
        return it->second.raster;
    }
    auto* f = face(id);
    origin = {};
    RasterValue value;
    if (f && f->ft && size64 > 0) {
        FT_Face ft = f->ft;
        float bitmap_scale = 1;
        if (FT_IS_SCALABLE(ft)) {
            FT_Set_Char_Size(ft, 0, size64, 72, 72);
        } else if (ft->num_fixed_sizes > 0) {
            // Bitmap-only colour fonts: the nearest strike, scaled to the size asked for.
            int best = 0;
            // Strike sizes here are in 64ths of a pixel, like size64. On a tie the earlier strike
            // wins. A 128 pixel strike for a 32 pixel glyph gives a bitmap scale of 2048 / 8192 =
            // 0.25.
            for (int i = 0; i < ft->num_fixed_sizes; ++i) {
                if (std::abs(ft->available_sizes[i].y_ppem - size64) < std::abs(ft->available_sizes[best].y_ppem - size64))
                    best = i;
            }
            FT_Select_Size(ft, best);
            bitmap_scale = float(size64) / float(ft->available_sizes[best].y_ppem);
        }
        FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;
        if (f->color)
            flags |= FT_LOAD_COLOR;
        bool loaded = FT_Load_Glyph(ft, glyph, flags) == 0;
        // Thickening and slanting edit the outline, so they must come before rendering and do not
        // apply to glyphs stored as bitmaps.
        if (loaded && ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (f->synthesis & synthetic_bold) {
                // FreeType's own emboldening strength: a 24th of the size.
                FT_Pos strength = FT_MulFix(ft->units_per_EM, ft->size->metrics.y_scale) / 24;
                // Thickened sideways only, so the glyph's height stays. The advances come from
                // shaping and do not grow with it.
                FT_Outline_EmboldenXY(&ft->glyph->outline, strength, 0);
            }
            if (f->synthesis & synthetic_oblique) {
                // About 12 degrees, leaning right.
                FT_Matrix shear { 0x10000, 0x0366A, 0, 0x10000 };
                // Each point moves right by about 0.21 of its height: one 10 pixels above the
                // baseline shifts 2.1 pixels, one on the baseline stays.
                FT_Outline_Transform(&ft->glyph->outline, &shear);
            }
        }
        if (loaded && FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_LIGHT) == 0) {
            FT_Bitmap const& bm = ft->glyph->bitmap;
            int w = int(bm.width), h = int(bm.rows);
            if (w > 0 && h > 0) {
                auto image = std::make_shared<RasterImage>();
                image->id = RasterImage::next_id();
                bool bgra = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
                image->format = bgra ? RasterImage::Format::Rgba8Premultiplied : RasterImage::Format::Alpha8;
                int channels = bgra ? 4 : 1;
                int out_w = std::max(1, int(std::lround(float(w) * bitmap_scale))), out_h = std::max(1, int(std::lround(float(h) * bitmap_scale)));
                image->width = out_w;
                image->height = out_h;
                image->pixels.resize(size_t(out_w) * size_t(out_h) * size_t(channels));
                // FreeType's colour pixels are premultiplied BGRA; averaging them keeps them premultiplied.
                auto sample = [&](int x, int y, float* out) {
                    // Rows are stepped by the pitch in bytes, which can differ from the width
                    // because of padding.
                    auto const* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
                    if (bgra) {
                        auto const* p = row + x * 4;
                        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
                    } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                        // Eight pixels share a byte, leftmost in the highest bit: x = 10 is byte 1
                        // under the mask 0x20.
                        out[0] = (row[x / 8] & (0x80 >> (x % 8))) ? 255.f : 0.f;
                    } else {
                        out[0] = row[x];
                    }
                };
                // At a scale of 0.25, output row 1 averages source rows 4 to 7. The range is held
                // to at least one source pixel inside the bitmap, so the divisor is not zero, and
                // at scale 1 each pixel is simply copied.
                for (int y = 0; y < out_h; ++y) {
                    // Each output pixel averages the source pixels under it (strikes are scaled down).
                    int y0 = std::min(h - 1, int(float(y) / bitmap_scale)), y1 = std::clamp(int(float(y + 1) / bitmap_scale), y0 + 1, h);
                    for (int x = 0; x < out_w; ++x) {
                        int x0 = std::min(w - 1, int(float(x) / bitmap_scale)), x1 = std::clamp(int(float(x + 1) / bitmap_scale), x0 + 1, w);
                        float sum[4] = { 0, 0, 0, 0 }, px[4] = { 0, 0, 0, 0 };
                        for (int sy = y0; sy < y1; ++sy) {
                            for (int sx = x0; sx < x1; ++sx) {
                                sample(sx, sy, px);
                                for (int c = 0; c < channels; ++c)
                                    sum[c] += px[c];
                            }
                        }
                        float n = float((y1 - y0) * (x1 - x0));
                        auto* dst = image->pixels.data() + (size_t(y) * size_t(out_w) + size_t(x)) * size_t(channels);
                        for (int c = 0; c < channels; ++c)
                            dst[c] = std::uint8_t(std::lround(sum[c] / n));
                    }
                }
                value.raster = std::move(image);
                // FreeType gives the top edge as a height above the baseline; negated, it is an
                // offset in coordinates that grow downwards. It is scaled along with the pixels.
                value.origin = { float(ft->glyph->bitmap_left) * bitmap_scale, -float(ft->glyph->bitmap_top) * bitmap_scale };
            }
        }
    }
    origin = value.origin;
    m_rasters.emplace(key, value);
    return value.raster;
}

// Lines go along with the chains because their glyphs carry the face ids the old matches chose.
// Faces and rasters stay, so layouts still held elsewhere keep valid ids.
void FontTextSystem::forget_matches()
{
    m_chains.clear();
    m_frame_lines.clear();
    m_previous_lines.clear();
}

std::string FontTextSystem::family_of(FontId id) const
{
    auto* f = face(id);
    return f ? f->family : std::string {};
}

bool FontTextSystem::is_color_font(FontId id) const
{
    auto* f = face(id);
    return f && f->color;
}

TextSystem& text_system()
{
    // Built on the first call, which keeps FreeType from starting before text is needed. It can be
    // registered fonts without: those calls go through fontconfig alone.
    static FontTextSystem instance;
    return instance;
}

base::Status register_font_file(std::filesystem::path const& path)
{
    ensure_fontconfig();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return base::err("cannot register the font {}: no such file", path.string());
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<FcChar8 const*>(path.c_str())))
        return base::err("cannot register the font {}: not a font fontconfig reads", path.string());
    // In the background no match can have been made yet: every match waits for it.
    if (g_instance && !t_registering)
        g_instance->forget_matches();
    return {};
}

base::Status register_font_dir(std::filesystem::path const& dir)
{
    ensure_fontconfig();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return base::err("cannot register the fonts in {}: no such folder", dir.string());
    if (!FcConfigAppFontAddDir(nullptr, reinterpret_cast<FcChar8 const*>(dir.c_str())))
        return base::err("cannot register the fonts in {}", dir.string());
    if (g_instance && !t_registering)
        g_instance->forget_matches();
    return {};
}

void wait_for_font_registrations() { await_registrations(); }

void register_fonts_in_background(std::function<void()> registrations)
{
    // An earlier batch must be joined first, since assigning to a std::thread that is still
    // joinable calls std::terminate.
    await_registrations();
    std::lock_guard lock(g_pending.mutex);
    // Raised before the thread exists, so a font query made right after this function returns
    // already waits for the registrations.
    g_pending.running.store(true, std::memory_order_release);
    g_pending.thread = std::thread([registrations = std::move(registrations)] {
        // Set inside the new thread because the variable is per thread, and before the callback,
        // whose own font queries would otherwise try to join the thread they run on.
        t_registering = true;
        registrations();
    });
}

}
