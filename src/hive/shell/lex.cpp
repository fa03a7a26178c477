/*
 * Turns the text of a shell command line into a list of tool uses without running anything. The
 * text is decoded to UTF-32, cut into tokens one chunk at a time, and grouped into pipelines,
 * whose commands are then handled from left to right. Each command loses its prefixes first; after
 * that it is a nested script that goes through the same steps again, a directory change, or a
 * command passed on for classification, and its output redirects are recorded last. A single
 * ShellContext runs through all of this, so order matters: a directory change affects how later
 * relative paths resolve, and the uses gathered so far decide when reading stops.
 */
#include "hive/shell/lex.h"

#include <algorithm>

#include "base/utf8.h"
#include "hive/shell/classify.h"
#include "hive/shell/uses.h"
#include "hive/shell/words.h"

namespace hive::shell::lex {

namespace {

// Checked before each command, not inside one, so a command that yields several uses can overshoot
// it; classify_command_line trims the surplus.
constexpr size_t MAX_USES = 24;
// The test is depth <= 3 with the outermost text at 0, so scripts are opened up to depth 4. A
// script nested deeper adds no uses of its own, though redirects on the command holding it still
// count.
constexpr unsigned MAX_NESTED_DEPTH = 3;

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class Lexer {
public:
    explicit Lexer(std::u32string_view text)
        : m_text(text)
    {
    }

    bool done() const { return m_pos >= m_text.size(); }

    // The tokens up to a separator with no here-document pending (or the end),
    // so that processing can stop before the rest of a long line is read.
    std::vector<Token> next_chunk()
    {
        // The previous call moved the vector out, so it is cleared to a known empty state.
        // Here-document indices count from the start of this vector, which is why a chunk must not
        // end while one is pending.
        m_tokens.clear();
        while (!done()) {
            step();
            // In "cat <<EOF; ls" the ";" does not end the chunk, because the body starts after the
            // newline and still has to be stored in a token of this chunk. The newline's separator
            // ends it, once the bodies are read.
            if (!m_tokens.empty() && std::holds_alternative<Separator>(m_tokens.back()) && m_pending.empty())
                break;
        }
        return std::move(m_tokens);
    }

private:
    void step()
    {
        size_t const n = m_text.size();
        char32_t c = m_text[m_pos];
        switch (c) {
        case ' ':
        case '\t':
        case '\r':
            ++m_pos;
            break;
        case '\n':
            ++m_pos;
            // Pushed before the bodies are read, so that the last token is a separator and
            // next_chunk can stop here. Reading bodies adds no tokens.
            m_tokens.push_back(Separator {});
            read_heredoc_bodies();
            break;
        case '#':
            // Stops at the newline without consuming it; the next step needs it to end the command
            // and to start any pending here-document bodies.
            while (m_pos < n && m_text[m_pos] != '\n')
                ++m_pos;
            break;
        case '&':
            if (peek(1) == '&') {
                m_pos += 2;
                m_tokens.push_back(Separator {});
            } else if (peek(1) == '>') {
                // Moves onto the ">", where read_output_redirect expects to start; "&>>log"
                // therefore becomes an append to log.
                ++m_pos;
                read_output_redirect();
            } else {
                ++m_pos;
                m_tokens.push_back(Separator {});
            }
            break;
        case '(':
        case ')':
        case ';':
            ++m_pos;
            m_tokens.push_back(Separator {});
            break;
        case '|':
            if (peek(1) == '|') {
                m_pos += 2;
                m_tokens.push_back(Separator {});
            } else {
                // "|&" also sends standard error down the pipe, which makes no difference here, so
                // both forms give the same token.
                m_pos += peek(1) == '&' ? 2 : 1;
                m_tokens.push_back(Pipe {});
            }
            break;
        case '<':
            read_input_redirect();
            break;
        case '>':
            read_output_redirect();
            break;
        default: {
            std::string word = read_word(m_text, m_pos);
            // In "2>err" the word "2" is dropped and the next step reads ">err". In "echo 2 >f" a
            // blank follows the digit, so "2" stays an argument.
            if (all_digits(word) && (peek(0) == '<' || peek(0) == '>'))
                break; // a descriptor number; the redirect follows
            m_tokens.push_back(Word { std::move(word) });
            break;
        }
        }
    }

    char32_t peek(size_t ahead) const
    {
        // Gives 0 past the end, which matches none of the operator characters, so callers can look
        // ahead without checking bounds.
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : 0;
    }

    std::string read_target()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
            ++m_pos;
        // Blanks are gone, so whatever ends a word leaves the target empty.
        if (m_pos >= m_text.size() || ends_word(m_text[m_pos]))
            return {};
        return read_word(m_text, m_pos);
    }

    // At ">" (an "&" before it already consumed).
    void read_output_redirect()
    {
        bool append = peek(1) == '>';
        m_pos += append ? 2 : 1;
        // ">|" forces an overwrite in the shell; the target is handled like that of a plain ">".
        if (peek(0) == '|')
            ++m_pos;
        RedirectKind kind = append ? RedirectKind::Append : RedirectKind::Write;
        if (peek(0) == '&') {
            ++m_pos;
            std::string target = read_target();
            // "2>&1" and "2>&-" copy or close a descriptor and touch no file, whereas ">&log"
            // names a file and keeps its Write kind.
            if (target.empty() || target == "-" || all_digits(target))
                kind = RedirectKind::Duplicate;
            m_tokens.push_back(Redirect { kind, std::move(target), std::nullopt });
            return;
        }
        m_tokens.push_back(Redirect { kind, read_target(), std::nullopt });
    }

    void read_input_redirect()
    {
        if (peek(1) == '&') {
            m_pos += 2;
            m_tokens.push_back(Redirect { RedirectKind::Duplicate, read_target(), std::nullopt });
        } else if (peek(1) == '<' && peek(2) == '<') {
            // A here-string has to be tested before "<<", which is its prefix. Its word is stored
            // as the target of a Read, a kind that redirect_uses passes over.
            m_pos += 3;
            m_tokens.push_back(Redirect { RedirectKind::Read, read_target(), std::nullopt });
        } else if (peek(1) == '<') {
            bool strip = peek(2) == '-';
            m_pos += strip ? 3 : 2;
            std::string delimiter = read_target();
            // The current size is the index the redirect gets on the next line, so the two pushes
            // must stay in this order. The delimiter is copied here and moved there.
            m_pending.push_back(HereDoc { delimiter, m_tokens.size(), strip });
            m_tokens.push_back(Redirect { RedirectKind::HereDoc, std::move(delimiter), std::nullopt });
        } else {
            m_pos += peek(1) == '>' ? 2 : 1;
            m_tokens.push_back(Redirect { RedirectKind::Read, read_target(), std::nullopt });
        }
    }

    void read_heredoc_bodies()
    {
        size_t const n = m_text.size();
        // Bodies follow one another in the order of their operators, so with "<<A <<B" the lines
        // up to A belong to the first. If a delimiter never turns up, that body takes the rest of
        // the text and later ones stay empty.
        for (auto const& doc : m_pending) {
            std::string body;
            while (m_pos < n) {
                size_t end = m_text.find(U'\n', m_pos);
                if (end == m_text.npos)
                    end = n;
                std::u32string_view line = m_text.substr(m_pos, end - m_pos);
                m_pos = end < n ? end + 1 : n;
                std::u32string_view bare = line;
                if (doc.strip_tabs)
                    while (!bare.empty() && bare.front() == '\t')
                        bare.remove_prefix(1);
                // Carriage returns are removed for the delimiter test alone: "EOF\r" still closes
                // the body, while body lines are stored with theirs.
                while (!bare.empty() && bare.back() == '\r')
                    bare.remove_suffix(1);
                if (equals_utf8(bare, doc.delimiter))
                    break;
                for (char32_t c : line)
                    base::utf8_append(body, c);
                body += '\n';
            }
            // The index was taken in this same chunk and points at a Redirect; std::get would
            // throw if the token were of another type.
            std::get<Redirect>(m_tokens[doc.token]).body = std::move(body);
        }
        m_pending.clear();
    }

    static bool equals_utf8(std::u32string_view text, std::string_view utf8)
    {
        std::string encoded;
        for (char32_t c : text)
            base::utf8_append(encoded, c);
        return encoded == utf8;
    }

    std::u32string_view m_text;
    size_t m_pos { 0 };
    std::vector<Token> m_tokens;
    std::vector<HereDoc> m_pending;
};

// One element per code point lets the lexer look ahead by index. ASCII bytes are widened directly,
// and for the rest utf8_next moves pos on itself, so that branch has no increment.
std::u32string decode(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++pos;
        } else {
            out.push_back(base::utf8_next(text, pos));
        }
    }
    return out;
}

// These words stand in front of a command, as in "then make", so dropping them exposes the command
// itself.
bool is_control_word(std::string_view word)
{
    static constexpr std::string_view words[] = { "!", "{", "if", "do", "then", "else", "elif", "while", "until" };
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// True for "CC=gcc"; false for "=x" (no name), "2x=1" (leading digit) and "--jobs=4" (a dash in
// the name). Testing eq for 0 first is what makes name.front() valid.
bool is_assignment(std::string_view word)
{
    auto eq = word.find('=');
    if (eq == word.npos || eq == 0)
        return false;
    std::string_view name = word.substr(0, eq);
    if (name.front() >= '0' && name.front() <= '9')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A command that runs another command given in its arguments. value_options lists the options
// whose value is a separate word; an option not listed is skipped as a single word.
struct Wrapper {
    std::string_view name;
    std::initializer_list<std::string_view> value_options;
};

// A missing value option would make its value look like the command: without "-u" under sudo,
// "sudo -u root make" would be taken for "root".
Wrapper const WRAPPERS[] = {
    { "env", { "-u", "-C", "-S", "--unset", "--chdir" } },
    { "sudo", { "-u", "-g", "-h", "-p", "-C", "-U", "-D", "-r", "-t" } },
    { "doas", { "-u", "-g", "-h", "-p", "-C", "-U", "-D", "-r", "-t" } },
    { "time", { "-f", "-o" } },
    { "nice", { "-n" } },
    { "xargs", { "-n", "-I", "-P", "-L", "-d", "-E", "-s", "-a", "--replace", "--max-args", "--max-procs", "--delimiter" } },
    { "timeout", { "-s", "-k", "--kill-after", "--signal" } },
    { "gtimeout", { "-s", "-k", "--kill-after", "--signal" } },
    { "exec", {} },
    { "nohup", {} },
    { "noglob", {} },
    { "stdbuf", {} },
    { "builtin", {} },
    { "caffeinate", {} },
};

// Drops control words, assignments and wrappers with their options; the index
// of the command word (words.size() when none is left).
size_t skip_prefixes(std::vector<std::string> const& words)
{
    size_t i = 0;
    // Loops because prefixes stack. "sudo env A=1 nice -n 5 make" loses sudo, env, the assignment,
    // then nice with "-n" and "5", and the index returned is that of "make".
    while (i < words.size()) {
        std::string_view word = words[i];
        if (is_control_word(word) || is_assignment(word)) {
            ++i;
            continue;
        }
        std::string_view name = base_name(word);
        // "command ls" runs ls, so the word is skipped. With an option, as in "command -v ls", or
        // with nothing after it, "command" itself is the command word.
        if (name == "command") {
            if (i + 1 < words.size() && !words[i + 1].starts_with('-')) {
                ++i;
                continue;
            }
            return i;
        }
        auto const* wrapper = std::find_if(std::begin(WRAPPERS), std::end(WRAPPERS), [&](Wrapper const& w) { return w.name == name; });
        if (wrapper == std::end(WRAPPERS))
            return i;
        ++i;
        while (i < words.size()) {
            std::string_view option = words[i];
            // A lone "-" is not an option and ends the list. "--" ends it too, but is consumed.
            if (option.size() <= 1 || !option.starts_with('-'))
                break;
            ++i;
            if (option == "--")
                break;
            // A value option may be the last word; its value is then missing, not past the end.
            if (i < words.size() && std::find(wrapper->value_options.begin(), wrapper->value_options.end(), option) != wrapper->value_options.end())
                ++i;
        }
        // In "timeout -k 5 30 make" the loop above takes "-k 5", this takes "30", and "make" is
        // left.
        if ((name == "timeout" || name == "gtimeout") && i < words.size())
            ++i; // the duration
    }
    return i;
}

bool is_shell(std::string_view name)
{
    return name == "sh" || name == "zsh" || name == "ksh" || name == "bash" || name == "dash" || name == "fish";
}

// The script of `bash -c SCRIPT` and its kin, when the arguments give one.
std::optional<std::string_view> nested_script(std::span<std::string const> args)
{
    // Looks at the leading options alone: the first plain word is a script file or operand, so
    // there is no inline script. The view returned points into the caller's words and must not
    // outlive them.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.empty() || (!arg.starts_with('-') && !arg.starts_with('+')))
            return std::nullopt;
        // Takes a setting name as its value, so "bash -o pipefail -c 'make'" still reaches "-c".
        if (arg == "-o" || arg == "+o") {
            ++i;
            continue;
        }
        // Must come before the search for "c", or a long option such as "--norc" would pass for
        // "-c".
        if (arg.starts_with("--"))
            continue;
        // Short options can be bundled, so "-lc" counts as well; the script is the word after the
        // bundle.
        if (arg.find('c') != arg.npos) {
            if (i + 1 < args.size())
                return std::string_view(args[i + 1]);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Without an operand the directory becomes home, and "-" leaves it unchanged since no previous
// directory is kept. A target that cannot be resolved, such as "$DIR", clears cwd, so later
// relative paths get no path instead of a wrong one.
void change_directory(ShellContext& context, std::span<std::string const> args)
{
    auto operands = collect_operands(args, {});
    if (operands.empty()) {
        context.cwd = home_directory();
        return;
    }
    if (operands.front() == "-")
        return;
    context.cwd = target_path(context, operands.front());
}

// Records a Write for ">" and an Edit for ">>". Other kinds, empty targets and anything under
// /dev/, such as /dev/null, give no use.
void redirect_uses(ShellContext& context, std::vector<Redirect> const& redirects)
{
    for (auto const& r : redirects) {
        std::string_view tool;
        if (r.kind == RedirectKind::Write)
            tool = "Write";
        else if (r.kind == RedirectKind::Append)
            tool = "Edit";
        else
            continue;
        if (r.target.empty() || r.target.starts_with("/dev/"))
            continue;
        push_path_use(context, tool, r.target);
    }
}

}

// "a | b; c" becomes a pipeline of two commands and one of a single command. Tokens are taken by
// value so that their strings can be moved out.
std::vector<Pipeline> group(std::vector<Token> tokens)
{
    std::vector<Pipeline> pipelines;
    Pipeline pipeline;
    Command command;
    auto end_command = [&] {
        // A command made of redirects alone, such as "> out", is kept because it still writes a
        // file.
        if (!command.words.empty() || !command.redirects.empty())
            pipeline.push_back(std::move(command));
        // Assigning a fresh value matters because a moved-from object has no guaranteed contents.
        command = {};
    };
    auto end_pipeline = [&] {
        end_command();
        if (!pipeline.empty())
            pipelines.push_back(std::move(pipeline));
        pipeline = {};
    };
    for (auto& token : tokens) {
        if (auto* word = std::get_if<Word>(&token))
            command.words.push_back(std::move(word->text));
        else if (auto* redirect = std::get_if<Redirect>(&token))
            command.redirects.push_back(std::move(*redirect));
        else if (std::holds_alternative<Pipe>(token))
            end_command();
        else
            end_pipeline();
    }
    // The text may end without a separator, so the last pipeline is closed here.
    end_pipeline();
    return pipelines;
}

namespace {

// Handles command k of the pipeline. The views made here point into that pipeline, which
// lex_command keeps alive during the call, nested scripts included.
void process(ShellContext& context, Pipeline const& pipeline, size_t k, unsigned depth)
{
    Command const& command = pipeline[k];
    size_t start = skip_prefixes(command.words);
    // When prefixes are all there is, start equals the word count and the span is empty; the
    // redirects below are still recorded.
    std::span<std::string const> words(command.words.data() + start, command.words.size() - start);

    Redirect const* heredoc = nullptr;
    for (auto const& r : command.redirects)
        if (r.kind == RedirectKind::HereDoc) {
            heredoc = &r;
            break;
        }

    if (!words.empty()) {
        std::string_view name = base_name(words.front());
        std::optional<std::string_view> script;
        if (is_shell(name) && words.size() > 1)
            script = nested_script(words.subspan(1));
        if (script) {
            if (depth <= MAX_NESTED_DEPTH)
                lex_command(context, *script, depth + 1);
        } else if (words.front() == "cd" || words.front() == "pushd") {
            // The parts of a multi-command pipeline normally run in subshells, so a cd in "cd x |
            // cat" must not move the directory for what follows.
            if (pipeline.size() == 1)
                change_directory(context, words.subspan(1));
        } else {
            // k != 0 tells the classifier that the command reads from a pipe.
            classify_command(context, words, heredoc, k != 0);
        }
    }
    // Comes after the command's own uses: "bash -c 'make' > log" lists what the script does, then
    // the Write.
    redirect_uses(context, command.redirects);
}

}

void lex_command(ShellContext& context, std::string_view text, unsigned depth)
{
    // The lexer holds a view of these characters, so they must be declared before it and outlive
    // it.
    std::u32string chars = decode(text);
    Lexer lexer(chars);
    while (!lexer.done()) {
        for (auto const& pipeline : group(lexer.next_chunk())) {
            for (size_t k = 0; k < pipeline.size(); ++k) {
                // Leaves the rest of the text unread once the list is full. Nested calls share the
                // same list, so their uses count too.
                if (context.uses.size() >= MAX_USES)
                    return;
                process(context, pipeline, k, depth);
            }
        }
    }
}

}

namespace hive::shell {

std::vector<ToolUse> classify_command_line(std::string_view command, std::optional<std::string> const& cwd)
{
    ShellContext context { {}, cwd };
    lex::lex_command(context, command, 0);
    // The last command may have pushed the list past the limit; the earliest uses are kept.
    if (context.uses.size() > lex::MAX_USES)
        context.uses.erase(context.uses.begin() + lex::MAX_USES, context.uses.end());
    // A member of a local is not moved implicitly on return, so without std::move the vector would
    // be copied.
    return std::move(context.uses);
}

}
