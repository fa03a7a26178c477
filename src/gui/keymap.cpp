/*
 * Parses keystrokes, key contexts and context predicates from text, and ranks the bindings that
 * fit what was typed. KeyBinding::load joins a parsed sequence, an action and an optional
 * predicate; Keymap keeps such bindings in the order they were added. Keymap::match then compares
 * the typed keystrokes with each sequence and evaluates the predicate against the context path.
 * Its results point into the keymap's own list, so they must not be used after add or clear.
 */
#include "gui/keymap.h"

#include "gui/no_action.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace gui {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char may hold.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

// Splits on spaces only, and runs of them yield no empty words; a tab stays part of its word. The
// results are views, so the text must outlive them.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ')
            ++j;
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

}

base::Result<Keystroke> Keystroke::parse(std::string_view text)
{
    if (text.empty())
        return base::err("empty keystroke");
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the end so that the last part is stored too: "ctrl-shift-a" gives "ctrl",
    // "shift" and "a".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string key;
    // The minus key is "-" alone or "--" after modifiers ("ctrl--").
    if (parts.size() >= 2 && parts.back().empty()) {
        // "-" splits into two empty parts and "ctrl--" into "ctrl" and two empty ones. Removing
        // the last two leaves just the modifiers. "ctrl-" gives "ctrl" and one empty part, which
        // is neither form, so it is refused.
        bool alone = parts.size() == 2 && parts[0].empty();
        bool doubled = parts.size() >= 3 && parts[parts.size() - 2].empty();
        if (!alone && !doubled)
            return base::err("keystroke \"{}\" has no key", text);
        parts.resize(parts.size() - 2);
        key = "-";
    } else {
        key = lower(parts.back());
        parts.pop_back();
    }
    if (key.empty())
        return base::err("keystroke \"{}\" has no key", text);
    Keystroke k;
    for (auto part : parts) {
        auto m = lower(part);
        if (m == "ctrl" || m == "control" || m == "secondary")
            k.modifiers.control = true;
        else if (m == "alt" || m == "option")
            k.modifiers.alt = true;
        else if (m == "shift")
            k.modifiers.shift = true;
        else if (m == "super" || m == "cmd" || m == "win" || m == "platform")
            k.modifiers.platform = true;
        else if (m == "fn")
            k.modifiers.function = true;
        else
            return base::err("unknown modifier \"{}\" in keystroke \"{}\"", part, text);
    }
    k.key = std::move(key);
    return k;
}

base::Result<std::vector<Keystroke>> Keystroke::parse_sequence(std::string_view text)
{
    std::vector<Keystroke> out;
    for (auto word : words(text))
        out.push_back(TRY(parse(word)));
    if (out.empty())
        return base::err("empty keystroke");
    return out;
}

// Writes modifiers in a fixed order and under one name each, so "shift-secondary-a" comes back as
// "ctrl-shift-a". A minus key after Control prints as "ctrl--", which parse reads back.
std::string Keystroke::to_string() const
{
    std::string out;
    if (modifiers.control)
        out += "ctrl-";
    if (modifiers.alt)
        out += "alt-";
    if (modifiers.shift)
        out += "shift-";
    if (modifiers.platform)
        out += "super-";
    if (modifiers.function)
        out += "fn-";
    return out + key;
}

base::Result<KeyContext> KeyContext::parse(std::string_view text)
{
    KeyContext ctx;
    for (auto word : words(text)) {
        {
            auto eq = word.find('=');
            // Only the part before the first "=" has to be an identifier. "mode=full" stores the
            // value "full", and "mode=" stores an empty value, which is not the same as having
            // none.
            std::string_view key = eq == std::string_view::npos ? word : word.substr(0, eq);
            if (key.empty() || !std::all_of(key.begin(), key.end(), is_ident_char))
                return base::err("bad key context \"{}\"", text);
            if (eq == std::string_view::npos)
                ctx.add(std::string(key));
            else
                ctx.add(std::string(key), std::string(word.substr(eq + 1)));
        }
    }
    return ctx;
}

// An entry counts with or without a value, so the predicate "mode" holds for "mode=full".
bool KeyContext::contains(std::string_view key) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](auto const& e) { return e.key == key; });
}

// The first entry with this key that carries a value wins; entries without one are passed over.
std::optional<std::string_view> KeyContext::value(std::string_view key) const
{
    for (auto const& e : m_entries)
        if (e.key == key && e.value)
            return std::string_view(*e.value);
    return std::nullopt;
}

namespace {

struct Ident final : KeyContextPredicate {
    std::string name;
    bool eval(KeyContext const& c) const override { return c.contains(name); }
};
// A key without a value equals nothing: in the context "Terminal", "mode == full" is false and
// "mode != full" is true.
struct Equal final : KeyContextPredicate {
    std::string key, value;
    bool negate { false };
    bool eval(KeyContext const& c) const override
    {
        auto v = c.value(key);
        return (v && *v == value) != negate;
    }
};
struct Not final : KeyContextPredicate {
    std::shared_ptr<KeyContextPredicate const> inner;
    bool eval(KeyContext const& c) const override { return !inner->eval(c); }
};
struct Binary final : KeyContextPredicate {
    std::shared_ptr<KeyContextPredicate const> left, right;
    bool is_and { true };
    bool eval(KeyContext const& c) const override { return is_and ? (left->eval(c) && right->eval(c)) : (left->eval(c) || right->eval(c)); }
};

// Recursive descent, one method per level of binding strength: "||" is weakest, then "&&", then
// "!" and comparisons. So "a || b && c" becomes a || (b && c). The nodes copy their names, so the
// finished tree does not depend on the text, though the parser itself does.
class PredicateParser {
public:
    explicit PredicateParser(std::string_view text)
        : m_text(text)
    {
    }
    base::Result<std::shared_ptr<KeyContextPredicate const>> parse()
    {
        auto p = TRY(parse_or());
        skip();
        // Without this check "a b" would pass as just "a".
        if (m_pos != m_text.size())
            return base::err("bad key context \"{}\"", m_text);
        return p;
    }

private:
    void skip()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
    }
    // Leading spaces are consumed even when the token does not follow; every caller can start from
    // there, since spaces between tokens mean nothing.
    bool eat(std::string_view token)
    {
        skip();
        if (m_text.substr(m_pos, token.size()) == token) {
            m_pos += token.size();
            return true;
        }
        return false;
    }
    base::Result<std::string> ident()
    {
        skip();
        size_t start = m_pos;
        while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_' || m_text[m_pos] == '-'))
            ++m_pos;
        if (start == m_pos)
            return base::err("bad key context \"{}\"", m_text);
        return std::string(m_text.substr(start, m_pos - start));
    }
    base::Result<std::shared_ptr<KeyContextPredicate const>> parse_or()
    {
        auto left = TRY(parse_and());
        while (eat("||")) {
            auto b = std::make_shared<Binary>();
            b->left = left;
            b->right = TRY(parse_and());
            b->is_and = false;
            // The tree built so far becomes the left side of the next operator, so "a || b || c"
            // groups as (a || b) || c.
            left = b;
        }
        return left;
    }
    base::Result<std::shared_ptr<KeyContextPredicate const>> parse_and()
    {
        auto left = TRY(parse_unary());
        while (eat("&&")) {
            auto b = std::make_shared<Binary>();
            b->left = left;
            b->right = TRY(parse_unary());
            left = b;
        }
        return left;
    }
    base::Result<std::shared_ptr<KeyContextPredicate const>> parse_unary()
    {
        // Recursing here puts a whole comparison under the "!": "!a == b" means !(a == b).
        if (eat("!")) {
            auto n = std::make_shared<Not>();
            n->inner = TRY(parse_unary());
            return std::shared_ptr<KeyContextPredicate const>(n);
        }
        if (eat("(")) {
            auto inner = TRY(parse_or());
            if (!eat(")"))
                return base::err("bad key context \"{}\"", m_text);
            return inner;
        }
        auto name = TRY(ident());
        bool negate = false;
        // The assignment runs only when "==" was not found, so negate stays false for an equality.
        if (eat("==") || (negate = eat("!="))) {
            auto e = std::make_shared<Equal>();
            e->key = name;
            e->value = TRY(ident());
            e->negate = negate;
            return std::shared_ptr<KeyContextPredicate const>(e);
        }
        auto i = std::make_shared<Ident>();
        i->name = std::move(name);
        return std::shared_ptr<KeyContextPredicate const>(i);
    }

    std::string_view m_text;
    size_t m_pos { 0 };
};

}

base::Result<std::shared_ptr<KeyContextPredicate const>> KeyContextPredicate::parse(std::string_view text)
{
    return PredicateParser(text).parse();
}

KeyBinding::KeyBinding(std::string_view keystrokes, Action const& action, char const* context)
{
    // The caller keeps its action; the binding owns a clone. A null context and an empty one both
    // mean that the binding applies everywhere.
    auto loaded = load(keystrokes, action.clone(), context ? std::optional<std::string_view>(context) : std::nullopt);
    if (loaded.is_error()) {
        std::fprintf(stderr, "tarvel-quorbs: key binding: %s\n", loaded.error().c_str());
        std::abort();
    }
    *this = std::move(loaded).value();
}

base::Result<KeyBinding> KeyBinding::load(std::string_view keystrokes, std::unique_ptr<Action> action, std::optional<std::string_view> context)
{
    KeyBinding b;
    b.m_keystrokes = TRY(Keystroke::parse_sequence(keystrokes));
    b.m_action = std::move(action);
    if (context && !context->empty()) {
        b.m_predicate = TRY(KeyContextPredicate::parse(*context));
        b.m_context_text = std::string(*context);
    }
    return b;
}

// The action has a single owner and must be cloned, while the predicate is immutable and can be
// shared between copies.
KeyBinding::KeyBinding(KeyBinding const& other)
    : m_keystrokes(other.m_keystrokes)
    , m_action(other.m_action ? other.m_action->clone() : nullptr)
    , m_predicate(other.m_predicate)
    , m_context_text(other.m_context_text)
{
}

KeyBinding& KeyBinding::operator=(KeyBinding const& other)
{
    if (this != &other) {
        m_keystrokes = other.m_keystrokes;
        m_action = other.m_action ? other.m_action->clone() : nullptr;
        m_predicate = other.m_predicate;
        m_context_text = other.m_context_text;
    }
    return *this;
}

// Appending matters for priority: at equal depth, match prefers the binding added last.
void Keymap::add(std::vector<KeyBinding> bindings)
{
    for (auto& b : bindings)
        m_bindings.push_back(std::move(b));
}

KeymapMatch Keymap::match(std::vector<Keystroke> const& typed, std::vector<KeyContext> const& contexts) const
{
    KeymapMatch result;
    // (depth, binding index): depth is how deep the satisfied context lies, 0 for no context.
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t i = 0; i < m_bindings.size(); ++i) {
        auto const& b = m_bindings[i];
        auto const& ks = b.keystrokes();
        // A binding shorter than what was typed can no longer match.
        if (typed.size() > ks.size())
            continue;
        bool prefix = true;
        for (size_t k = 0; k < typed.size() && prefix; ++k)
            prefix = ks[k].matches(typed[k]);
        if (!prefix)
            continue;
        std::optional<size_t> depth;
        if (!b.predicate())
            depth = 0;
        else
            for (size_t d = contexts.size(); d > 0 && !depth; --d)
                if (b.predicate()->eval(contexts[d - 1]))
                    depth = d;
        if (!depth)
            continue;
        // The context was tested first, so a longer sequence that does not apply here never makes
        // the caller wait.
        if (typed.size() < ks.size())
            result.pending = true;
        else
            found.push_back({ *depth, i });
    }
    // Indexes are unique, so no two entries compare equal and the order is fully determined.
    std::sort(found.begin(), found.end(), [](auto const& a, auto const& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second > b.second;
    });
    for (auto const& [depth, i] : found) {
        // NoAction hides whatever ranks below it. If it is bound at depth 1, matches at depth 2
        // stay, while earlier bindings at depth 1 and those at depth 0 are dropped.
        if (m_bindings[i].action().type() == typeid(NoAction))
            break;
        result.bindings.push_back(&m_bindings[i]);
    }
    return result;
}

// Compares actions by value and ignores contexts, so a listed binding need not apply at the
// current focus.
std::vector<KeyBinding const*> Keymap::bindings_for(Action const& action) const
{
    std::vector<KeyBinding const*> out;
    for (auto const& b : m_bindings)
        if (b.action() == action)
            out.push_back(&b);
    return out;
}

}
