/*
 * Turns one shell command, already split into words, into uses recorded in the ShellContext: a
 * tool label such as Read, Edit, Grep or Move with a path or short detail. `classify_command` is
 * the entry point: it reduces the first word to its base name, drops commands not worth showing,
 * and walks a chain of names to a matching rule. Names the chain doesn't know go to
 * `classify_build_tool`, which may call back with a wrapped command, and then to `fallback_use`.
 * The rules share `collect_operands` and the option tables to tell files from option values.
 * Operands are views into the words, which must outlive them.
 */
#include "hive/shell/classify.h"

#include <algorithm>

#include "base/utf8.h"
#include "hive/paths.h"
#include "hive/shell/tool_kind.h"
#include "hive/shell/uses.h"
#include "hive/shell/words.h"

namespace hive::shell {

namespace {

// Builtins, shell keywords and small helpers that leave no use. They are filtered out before the
// rules run, since otherwise they would reach the fallback and show up under their own names.
constexpr std::string_view IGNORED_COMMANDS[] = {
    "cd", "pushd", "popd", "echo", "printf", "export", "set", "unset", "true", "false", ":", "sleep", "pwd",
    "clear", "source", ".", "alias", "unalias", "shopt", "trap", "wait", "exit", "return", "local", "declare",
    "typeset", "readonly", "read", "test", "[", "[[", "which", "type", "command", "hash", "eval", "for", "case",
    "esac", "select", "function", "fi", "done", "}", "history", "ulimit", "umask", "break", "continue", "shift",
    "let", "setopt", "unsetopt", "whence", "where", "yes", "seq", "basename", "dirname", "date", "whoami", "tput",
    "stty", "printenv",
};
static_assert(std::size(IGNORED_COMMANDS) == 64);

// Dropped even when given a file: `sort names.txt` records nothing.
constexpr std::string_view TEXT_FILTERS[] = { "tr", "cut", "fmt", "rev", "sort", "uniq", "fold", "paste", "iconv",
    "column", "expand", "unexpand" };

// Each operand becomes a Read of its own, so `diff a.txt b.txt` gives two.
constexpr std::string_view READERS[] = { "cat", "tac", "nl", "wc", "od", "cmp", "xxd", "md5", "md5sum", "shasum",
    "sha256sum", "hexdump", "strings", "less", "more", "diff", "file", "stat" };

constexpr std::string_view SHELLS[] = { "sh", "zsh", "ksh", "bash", "dash", "fish" };

// These tables list options whose value is the next word. With `-n` listed, `head -n 20 a.txt`
// leaves just `a.txt`; without it, `20` would be taken for a file. Forms such as `-n20` and
// `--lines=20` are single dash words and need no entry.
OptionList const HEAD_OPTIONS = { "-n", "-c", "--lines", "--bytes" };
OptionList const BAT_OPTIONS = { "-r", "--line-range", "-l", "--language", "-H", "--highlight-line", "--style", "--theme" };
OptionList const AWK_OPTIONS = { "-F", "-v", "-f", "--field-separator", "--assign", "--file" };
// `-i` must stay out, because a GNU backup suffix is attached to it; listing it would swallow the
// script in `sed -i s/a/b/ x.c`.
OptionList const SED_OPTIONS = { "-e", "-f", "--expression", "--file", "-l" };
OptionList const MOVE_OPTIONS = { "-t", "--target-directory", "-S", "--suffix", "-e" };
OptionList const MKDIR_OPTIONS = { "-m", "--mode" };
OptionList const TOUCH_OPTIONS = { "-t", "-d", "-r" };
OptionList const PATCH_OPTIONS = { "-p", "-i", "-d", "-o", "-r", "-B", "--input", "--directory" };
OptionList const DU_OPTIONS = { "-d", "--max-depth" };
OptionList const TREE_OPTIONS = { "-L", "-I", "-P", "-o", "--filelimit" };
OptionList const FD_OPTIONS = { "-e", "--extension", "-t", "--type", "-E", "--exclude", "-d", "--max-depth",
    "--min-depth", "-x", "--exec", "-X", "--exec-batch", "-S", "--size", "-c", "--color", "-j", "--threads",
    "--changed-within", "--changed-before", "--base-directory" };
// `-e` and `--regexp` are left out of this table and the next, because `classify_grep` needs their
// value as the pattern.
OptionList const GREP_OPTIONS = { "-A", "-B", "-C", "-m", "--max-count", "--include", "--exclude", "--exclude-dir",
    "--exclude-from", "-d", "--directories", "-D", "--devices", "--color", "--colour", "--label", "-f", "--file",
    "-G", "--ignore" };
OptionList const RG_OPTIONS = { "-g", "--glob", "--iglob", "-t", "--type", "-T", "--type-not", "-A", "-B", "-C",
    "--after-context", "--before-context", "--context", "-m", "--max-count", "-j", "--threads", "-M",
    "--max-columns", "--max-depth", "-d", "--type-add", "--sort", "--sortr", "-E", "--encoding", "-r", "--replace",
    "--color", "--colors", "--max-filesize", "--path-separator", "--pre", "--pre-glob", "--ignore-file", "--engine",
    "-f", "--file" };
// `+o` doesn't start with a dash, so without its entry it would itself be taken for the script to
// run.
OptionList const SHELL_OPTIONS = { "-o", "+o" };
// Read through `option_values`, which collects the values, unlike the tables above, which serve to
// skip them.
OptionList const FIND_PATTERN_OPTIONS = { "-name", "-iname", "-path", "-ipath", "-regex", "-iregex", "-wholename" };
OptionList const RG_GLOB_OPTIONS = { "-g", "--glob", "--iglob" };

// Picks the table for a command's base name. An empty list means that no option takes a separate
// value, so dash words are dropped one at a time. `jq` has no table because some of its options
// take two words, which `classify_jq` handles.
OptionList operand_options(std::string_view name)
{
    if (name == "head" || name == "tail")
        return HEAD_OPTIONS;
    if (name == "bat" || name == "batcat")
        return BAT_OPTIONS;
    if (name == "awk" || name == "gawk" || name == "mawk")
        return AWK_OPTIONS;
    if (name == "sed")
        return SED_OPTIONS;
    if (name == "mv" || name == "cp" || name == "ln" || name == "scp" || name == "rsync" || name == "ditto")
        return MOVE_OPTIONS;
    if (name == "mkdir")
        return MKDIR_OPTIONS;
    if (name == "touch")
        return TOUCH_OPTIONS;
    if (name == "patch")
        return PATCH_OPTIONS;
    if (name == "du")
        return DU_OPTIONS;
    if (name == "tree")
        return TREE_OPTIONS;
    if (name == "fd" || name == "fdfind")
        return FD_OPTIONS;
    if (name == "rg")
        return RG_OPTIONS;
    if (name == "grep" || name == "egrep" || name == "fgrep" || name == "ag" || name == "ack")
        return GREP_OPTIONS;
    if (contains(SHELLS, name))
        return SHELL_OPTIONS;
    return {};
}

std::string joined(std::span<std::string_view const> parts, std::string_view separator = " ")
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

void path_uses(ShellContext& context, std::string_view tool, std::span<std::string_view const> paths)
{
    for (auto path : paths)
        push_path_use(context, tool, path);
}

// Recognises awk's `name=value` operands, which set a variable instead of naming a file. `sep=:`
// qualifies; `=x`, `2a=b` and `out/a=b.txt` don't, as the part before the first `=` must look like
// an identifier.
bool is_assignment(std::string_view word)
{
    auto eq = word.find('=');
    if (eq == word.npos || eq == 0 || (word[0] >= '0' && word[0] <= '9'))
        return false;
    return std::all_of(word.begin(), word.begin() + eq, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// An option such as -i, -ni or -i.bak that edits in place.
bool is_short_in_place(std::string_view arg)
{
    // The `i` may stand anywhere in a cluster of short options, and long options are kept out by
    // the `--` test.
    return arg.size() >= 2 && arg.starts_with('-') && !arg.starts_with("--") && arg.find('i', 1) != arg.npos;
}

// The patch text comes from the heredoc body if there is one, otherwise from the first argument.
// Each file the patch names gets a use under its own tool label; when none is found, a single Edit
// shows the command itself.
void apply_patch_rule(ShellContext& context, Words words, lex::Redirect const* heredoc)
{
    std::string_view text;
    if (heredoc && heredoc->body)
        text = *heredoc->body;
    else if (words.size() > 1)
        text = words[1];
    auto files = apply_patch_files(text);
    if (files.empty()) {
        push_use(context, "Edit", command_detail(words, heredoc));
        return;
    }
    for (auto const& [tool, path] : files)
        push_path_use(context, tool, path);
}

}

// Returns a view into the given word, so `/usr/bin/grep` and `grep` are matched alike; a word
// ending in a slash gives an empty name.
std::string_view base_name(std::string_view word)
{
    auto slash = word.rfind('/');
    return slash == word.npos ? word : word.substr(slash + 1);
}

// Returns what is left once options and their values are removed. With HEAD_OPTIONS, `-n 5 -q
// a.txt -- -b` yields `a.txt` and `-b`.
std::vector<std::string_view> collect_operands(Words args, OptionList value_options)
{
    std::vector<std::string_view> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Tested before `--`, so a listed option takes whatever follows as its value. If the
        // option is the last word, the index merely runs past the end and the loop stops.
        if (contains(value_options, arg)) {
            ++i;
            continue;
        }
        if (arg == "--") {
            // After `--` even words starting with a dash are operands.
            for (++i; i < args.size(); ++i)
                if (!args[i].empty())
                    operands.push_back(args[i]);
            break;
        }
        // Dropping empty words matters for `sed -i '' s/a/b/ x.c`: the empty suffix would
        // otherwise count as the first operand and be removed in place of the script.
        if (arg.empty())
            continue;
        // A lone `-` is kept as an operand, since it conventionally stands for standard input or
        // output.
        if (arg.size() == 1 || !arg.starts_with('-'))
            operands.push_back(arg);
    }
    return operands;
}

// Gathers the values in order of appearance from both spellings, so `-g *.h --glob=*.cpp` gives
// `*.h` and `*.cpp`. An option at the very end has no value and adds nothing.
std::vector<std::string_view> option_values(Words args, OptionList options)
{
    std::vector<std::string_view> values;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (contains(options, arg)) {
            if (i + 1 < args.size())
                values.push_back(args[i + 1]);
            continue;
        }
        auto eq = arg.find('=');
        if (eq != arg.npos && contains(options, arg.substr(0, eq)))
            values.push_back(arg.substr(eq + 1));
    }
    return values;
}

// Records a command no rule knows, labelled by its first word: `./scripts/deploy.sh now` appears
// as `deploy.sh`, while a plain name is capitalised.
void fallback_use(ShellContext& context, Words words, lex::Redirect const* heredoc)
{
    std::string_view first = words.empty() ? std::string_view() : std::string_view(words.front());
    std::string tool;
    // Comes before the slash test so that `$DIR/run` is filed under Bash; its real name is known
    // only once the shell expands it.
    if (first.empty() || first.starts_with('$') || first.starts_with('`'))
        tool = "Bash";
    else if (first.find('/') != first.npos)
        tool = base_name(first);
    else
        tool = capitalize_first(first);
    push_use(context, tool, command_detail(words, heredoc));
}

std::vector<std::pair<std::string, std::string>> apply_patch_files(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> files;
    // The loop ends only because each call moves `text` on past the file it returned; `text` is
    // this function's own copy of the view, so the caller's stays whole.
    while (auto file = apply_patch_files_next(text))
        files.emplace_back(std::string(file->tool), std::move(file->path));
    return files;
}

// The first operand is the filter unless `-f` supplied it, and the rest are files: `jq --arg k v
// .a data.json` skips three words, drops `.a` and records a Read of `data.json`.
void classify_jq(ShellContext& context, Words args)
{
    bool filter_from_file = false;
    std::vector<std::string_view> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "-f" || arg == "--from-file") {
            filter_from_file = true;
            ++i;
        } else if (arg == "-L" || arg == "--indent") {
            ++i;
        } else if (arg == "--arg" || arg == "--argjson" || arg == "--rawfile" || arg == "--slurpfile") {
            // These take a name and a value, so two more words are skipped; skipping one would
            // leave the value to be mistaken for the filter.
            i += 2;
        } else if (arg.size() <= 1 || !arg.starts_with('-')) {
            operands.push_back(arg);
        }
    }
    std::span<std::string_view const> files(operands);
    if (!filter_from_file && !files.empty())
        files = files.subspan(1);
    path_uses(context, "Read", files);
}

// For `awk -v n=1 '{print}' sep=: a.txt` the option and its value are skipped, the program is
// dropped as the first operand, `sep=:` is an assignment, and only `a.txt` is recorded.
void classify_awk(ShellContext& context, Words args)
{
    bool program_from_file = std::any_of(args.begin(), args.end(), [](auto const& a) { return a == "-f" || a == "--file"; });
    auto operands = collect_operands(args, AWK_OPTIONS);
    std::span<std::string_view const> rest(operands);
    if (!program_from_file && !rest.empty())
        rest = rest.subspan(1);
    for (auto operand : rest)
        if (!is_assignment(operand))
            push_path_use(context, "Read", operand);
}

// Files count as Edit with an in-place option and as Read otherwise: `sed -n 1,5p x.c` reads
// `x.c`, `sed -i -e s/a/b/ x.c` edits it.
void classify_sed(ShellContext& context, Words words, lex::Redirect const* heredoc)
{
    Words args = words.subspan(1);
    bool in_place = false;
    for (std::string_view arg : args) {
        if ((arg.size() >= 10 && arg.starts_with("--in-place")) || is_short_in_place(arg)) {
            in_place = true;
            break;
        }
    }
    // When an option supplies the script, every operand is a file, so the first one mustn't be
    // dropped below.
    bool script_by_option = std::any_of(args.begin(), args.end(), [](std::string const& a) {
        return a == "-e" || a == "-f" || a == "--expression" || a == "--file" || a.starts_with("--expression=");
    });
    auto operands = collect_operands(args, SED_OPTIONS);
    std::span<std::string_view const> files(operands);
    if (!script_by_option && !files.empty())
        files = files.subspan(1);
    if (in_place) {
        // An in-place edit without a visible file is still worth showing, so it is recorded with
        // the command as its detail.
        if (files.empty())
            push_use(context, "Edit", command_detail(words, heredoc));
        else
            path_uses(context, "Edit", files);
    } else {
        // With no files sed is just filtering its input, and nothing is recorded.
        path_uses(context, "Read", files);
    }
}

// Only in-place runs get a rule of their own; all others go to the fallback. `perl -i -pe 's/a/b/'
// x.txt` becomes an Edit of `x.txt`.
void classify_perl(ShellContext& context, Words words, lex::Redirect const* heredoc)
{
    Words args = words.subspan(1);
    if (std::none_of(args.begin(), args.end(), [](std::string const& a) { return is_short_in_place(a); })) {
        fallback_use(context, words, heredoc);
        return;
    }
    bool program_given = false;
    std::vector<std::string_view> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.size() >= 2 && arg.starts_with('-')) {
            // A cluster ending in `e`, such as `-pe`, takes the next word as the program, so that
            // word is skipped and no operand is the script.
            if (arg.back() == 'e' || arg.back() == 'E') {
                ++i;
                program_given = true;
            }
            continue;
        }
        operands.push_back(arg);
    }
    std::span<std::string_view const> files(operands);
    if (!program_given && !files.empty())
        files = files.subspan(1);
    if (files.empty())
        push_use(context, "Edit", command_detail(words, heredoc));
    else
        path_uses(context, "Edit", files);
}

// Start paths are the words before the first test or operator. `find src -name *.h -o -name *.cpp`
// gives the start `src` and the patterns `*.h *.cpp`; other tests, such as `-type f`, don't reach
// the detail.
void classify_find(ShellContext& context, Words args)
{
    std::vector<std::string_view> starts;
    for (std::string_view arg : args) {
        if (arg.starts_with('-') || arg == "!" || arg == "(")
            break;
        starts.push_back(arg);
    }
    auto patterns = option_values(args, FIND_PATTERN_OPTIONS);
    push_use(context, "Glob", join_detail(joined(patterns), joined(starts)));
}

// `grep -n -A 3 foo src lib` drops `-n`, skips `-A 3`, takes `foo` as the pattern and shows `src
// lib` as the paths.
void classify_grep(ShellContext& context, std::string_view name, Words args, bool piped)
{
    bool rg = name == "rg";
    OptionList options = rg ? RG_OPTIONS : GREP_OPTIONS;
    // `rg --files` lists files without searching their text, so no operand is a pattern and the
    // globs are shown instead.
    if (rg && std::any_of(args.begin(), args.end(), [](std::string const& a) { return a == "--files"; })) {
        auto globs = option_values(args, RG_GLOB_OPTIONS);
        auto paths = collect_operands(args, options);
        push_use(context, "Glob", join_detail(joined(globs), joined(paths)));
        return;
    }
    std::optional<std::string_view> pattern;
    std::vector<std::string_view> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--") {
            for (++i; i < args.size(); ++i)
                operands.push_back(args[i]);
            break;
        }
        if (arg == "-e" || arg == "--regexp") {
            // The first pattern given is the one shown; later ones are skipped along with their
            // option so that they aren't counted as paths.
            if (i + 1 < args.size() && !pattern)
                pattern = args[i + 1];
            ++i;
            continue;
        }
        if (arg.starts_with("--regexp=")) {
            if (!pattern)
                pattern = arg.substr(9);
            continue;
        }
        if (contains(options, arg)) {
            ++i;
            continue;
        }
        if (arg.size() <= 1 || !arg.starts_with('-'))
            operands.push_back(arg);
    }
    std::span<std::string_view const> paths(operands);
    // Without a pattern option the first operand is the pattern. This has to precede the pipe
    // test, which would otherwise take the pattern for a path.
    if (!pattern && !paths.empty()) {
        pattern = paths.front();
        paths = paths.subspan(1);
    }
    // In `ps | grep foo` grep merely filters another command's output, so it leaves no use.
    // Outside a pipe, `rg foo` is recorded because it searches the working directory.
    if (piped && paths.empty())
        return;
    push_use(context, "Grep", join_detail(pattern.value_or(""), joined(paths)));
}

// Steps over git's global options to the subcommand, so `git -C repo grep foo` is still found to
// be a search. The details start at the subcommand, without the word `git`.
void classify_git(ShellContext& context, Words args)
{
    size_t i = 0;
    while (i < args.size()) {
        std::string_view arg = args[i];
        if (arg == "-C" || arg == "-c" || arg == "--git-dir" || arg == "--work-tree" || arg == "--namespace") {
            i += 2;
            continue;
        }
        if (arg.empty() || !arg.starts_with('-'))
            break;
        ++i;
    }
    // `i` can end one past the size when a value option such as `-C` comes last, and `subspan`
    // must not be given an offset beyond the end.
    Words rest = i < args.size() ? args.subspan(i) : Words();
    if (!rest.empty() && rest.front() == "grep") {
        // `piped` is false because `git grep` searches the repository and not its input, so it
        // counts even inside a pipeline.
        classify_grep(context, "grep", rest.subspan(1), false);
        return;
    }
    if (!rest.empty() && (rest.front() == "ls-files" || rest.front() == "ls-tree")) {
        push_use(context, "Glob", command_detail(rest, nullptr));
        return;
    }
    push_use(context, "Git", command_detail(rest, nullptr));
}

// Records what one command does; an empty one leaves nothing. The heredoc may be null. `piped`
// matters only to the grep family, but is handed on through wrappers so that a wrapped grep gets
// it too.
void classify_command(ShellContext& context, Words words, lex::Redirect const* heredoc, bool piped)
{
    if (words.empty())
        return;
    std::string_view name = base_name(words.front());
    if (contains(IGNORED_COMMANDS, name) || contains(TEXT_FILTERS, name))
        return;
    Words args = words.subspan(1);
    // Collected on demand, since several rules parse the arguments themselves and have no use for
    // the general tables.
    auto operands = [&] { return collect_operands(args, operand_options(name)); };

    if (contains(READERS, name) || name == "bat" || name == "batcat") {
        path_uses(context, "Read", operands());
    } else if (name == "head" || name == "tail") {
        // An old-style `tail +5 a.txt` gives a line offset as a plain word, which isn't a file.
        for (auto operand : operands())
            if (!operand.starts_with('+'))
                push_path_use(context, "Read", operand);
    } else if (name == "jq" || name == "yq") {
        classify_jq(context, args);
    } else if (name == "awk" || name == "gawk" || name == "mawk") {
        classify_awk(context, args);
    } else if (name == "sed") {
        classify_sed(context, words, heredoc);
    } else if (name == "perl") {
        classify_perl(context, words, heredoc);
    } else if (name == "tee") {
        // Appending keeps the file's earlier content and so counts as an Edit, while a plain `tee`
        // replaces it.
        path_uses(context, has_append_flag(args) ? "Edit" : "Write", operands());
    } else if (name == "touch") {
        path_uses(context, "Write", operands());
    } else if (name == "mkdir") {
        // All directories share one use here, as do the names in the Delete rule, whereas `touch`
        // records one per file.
        push_use(context, "Write", compact_detail(joined(operands())));
    } else if (name == "rm" || name == "trash" || name == "rmdir" || name == "shred" || name == "unlink") {
        push_use(context, "Delete", compact_detail(joined(operands())));
    } else if (name == "mv" || name == "cp" || name == "ln" || name == "scp" || name == "rsync" || name == "ditto") {
        auto list = operands();
        std::string detail;
        // The last operand is the destination: `mv a b dir` shows `a b → dir`. A single operand
        // has no destination to set apart and is shown alone.
        if (list.size() >= 2)
            detail = joined(std::span(list).first(list.size() - 1)) + " \u2192 " + std::string(list.back());
        else
            detail = joined(list);
        push_use(context, "Move", compact_detail(detail));
    } else if (name == "patch") {
        // The first operand is the file to be patched; without one the names are in the patch
        // itself, so the command is shown.
        auto list = operands();
        if (list.empty())
            push_use(context, "Edit", command_detail(words, heredoc));
        else
            push_path_use(context, "Edit", list.front());
    } else if (name == "apply_patch" || name == "applypatch") {
        apply_patch_rule(context, words, heredoc);
    } else if (name == "ls" || name == "dir" || name == "eza" || name == "exa" || name == "du" || name == "tree") {
        auto list = operands();
        // Without operands these commands work on the current directory, hence the dot.
        push_use(context, "LS", list.empty() ? std::string(".") : compact_detail(joined(list)));
    } else if (name == "find") {
        classify_find(context, args);
    } else if (name == "fd" || name == "fdfind") {
        auto list = operands();
        std::string_view pattern = list.empty() ? std::string_view() : list.front();
        // The first operand is the pattern and the rest are paths. The empty case is kept apart
        // because `subspan(1)` of an empty list is out of range.
        std::string paths = list.empty() ? std::string() : joined(std::span(list).subspan(1));
        push_use(context, "Glob", join_detail(pattern, paths));
    } else if (name == "locate" || name == "mdfind") {
        push_use(context, "Glob", compact_detail(joined(operands())));
    } else if (name == "grep" || name == "egrep" || name == "fgrep" || name == "ag" || name == "ack" || name == "rg") {
        classify_grep(context, name, args, piped);
    } else if (name == "curl" || name == "wget" || name == "http" || name == "https" || name == "xh") {
        Words rest = args;
        // May refer to an element of `list` after that vector is gone, which is sound because its
        // elements are views into `words`.
        std::string_view detail;
        if (auto url = find_url_arg(rest))
            detail = *url;
        else if (auto list = collect_operands(args, {}); !list.empty())
            detail = list.front();
        push_use(context, "WebFetch", compact_detail(detail));
    } else if (name == "git") {
        classify_git(context, args);
    } else if (name == "gh") {
        push_use(context, "GitHub", command_detail(args, nullptr));
    } else if (contains(SHELLS, name)) {
        // A script run through a shell is labelled by its own name: `bash tools/check.sh fast`
        // appears as `check.sh`. A shell without operands takes the fallback.
        auto list = operands();
        if (list.empty())
            fallback_use(context, words, heredoc);
        else
            push_use(context, base_name(list.front()), command_detail(words, heredoc));
    } else if (!classify_build_tool(context, name, words, heredoc, piped)) {
        // Reached only when the build tool tables don't know the name either, so a command they
        // handled isn't recorded twice.
        fallback_use(context, words, heredoc);
    }
}

}
