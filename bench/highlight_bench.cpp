// Highlighting whole files the size the reader opens: generated Rust, TypeScript,
// markdown with fenced code, and 10,000-line CMake files and Dockerfiles, plus the
// one-time cost of building a configuration.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "syntax/config.h"
#include "syntax/syntax.h"

namespace {

// Seven lines per function, blank one included, after a three-line head: 1000 functions give 7,003
// lines. Doc comments, a macro call, strings and a block comment recur in each, so the cost is
// spread evenly over the text.
std::string rust_source(int functions)
{
    std::string out = "//! A generated module.\nuse std::collections::HashMap;\n\n";
    for (int i = 0; i < functions; ++i) {
        // Each piece is appended straight to the string. Doubled braces come out single and {0}
        // becomes the index: for i = 3 the map line ends in unwrap_or(3), and the println text
        // holds a plain {}.
        fmt::format_to(std::back_inserter(out),
            "/// Adds up entry {0}.\n"
            "pub fn entry_{0}(map: &mut HashMap<String, u64>, key: &str) -> Option<u64> {{\n"
            "    let value = map.get(key).copied().unwrap_or({0});\n"
            "    if value > 10 {{ println!(\"big {{}}\", value); }}\n"
            "    /* keep */ map.insert(key.to_string(), value + 1)\n"
            "}}\n\n",
            i);
    }
    return out;
}

std::string typescript_source(int functions)
{
    std::string out = "import { readFile } from \"fs\";\n\n";
    for (int i = 0; i < functions; ++i) {
        // A template literal with two substitutions and a regex literal sit in every function. The
        // ${{path}} here is written out as ${path}; a single brace pair would be taken for a
        // format argument.
        fmt::format_to(std::back_inserter(out),
            "export async function load{0}(path: string): Promise<number> {{\n"
            "  const text = await readFile(path, \"utf8\");\n"
            "  const note = `item ${{path}} has ${{text.length}} bytes`;\n"
            "  return /^[a-z]+$/.test(note) ? {0} : text.length; // count\n"
            "}}\n\n",
            i);
    }
    return out;
}

std::string markdown_source(int sections)
{
    std::string out;
    for (int i = 0; i < sections; ++i) {
        // Eleven lines per section. The fence is closed within its section, so the next heading is
        // markdown again and not more Rust.
        fmt::format_to(std::back_inserter(out),
            "## Section {0}\n\nSome *emphasis*, **strong** text, `code` and a [link](https://example.invalid/{0}).\n\n"
            "- item one\n- item two\n\n```rust\nfn f{0}() -> u32 {{ {0} }}\n```\n\n",
            i);
    }
    return out;
}

// Ten lines per step.
std::string cmake_source(int steps)
{
    // This line comes on top of the ten per step: 1000 steps give 10,001 lines.
    std::string out = "cmake_minimum_required(VERSION 3.20)\n";
    for (int i = 0; i < steps; ++i) {
        // For i = 3 the sources read ${PART_SOURCES_3}. The \\n in the message stays a backslash
        // and an n in the CMake text, so it adds no line to the ten.
        fmt::format_to(std::back_inserter(out),
            "# Target {0}\n"
            "add_library(part{0} STATIC ${{PART_SOURCES_{0}}})\n"
            "target_compile_options(part{0} PRIVATE $<$<CONFIG:Debug>:-O0> \"-DPART={0}\")\n"
            "if(NOT DEFINED ENV{{PART_{0}}} AND PART_TESTS)\n"
            "  message(STATUS \"part {0}: ${{CMAKE_CURRENT_SOURCE_DIR}}\\n\")\n"
            "endif()\n"
            "foreach(f IN LISTS PART_FILES_{0})\n"
            "  list(APPEND all_files ${{f}})\n"
            "endforeach()\n"
            "set(PART_NOTE_{0} [=[kept ${{as}} is]=])\n",
            i);
    }
    return out;
}

// Ten lines per stage.
std::string dockerfile_source(int stages)
{
    std::string out;
    for (int i = 0; i < stages; ++i) {
        // A backslash before a newline continues an instruction: ENV takes two of the ten lines
        // and RUN three. Keep the count at ten, as the caller divides by it.
        fmt::format_to(std::back_inserter(out),
            "# Stage {0}\n"
            "FROM debian:12 AS stage{0}\n"
            "ARG VERSION_{0}=1.{0}\n"
            "ENV PATH=\"/opt/stage{0}/bin:$PATH\" \\\n"
            "    LANG=C.UTF-8\n"
            "COPY --from=build --chown=app:app src/{0} /app/{0}\n"
            "RUN --mount=type=cache,target=/var/cache/apt \\\n"
            "    apt-get update && apt-get install -y \"curl\" \\\n"
            " && rm -rf /var/lib/apt/lists/*\n"
            "CMD [\"/app/run\", \"--stage\", \"{0}\"]\n",
            i);
    }
    return out;
}

void highlight_text(benchmark::State& state, syntax::Language language, std::string const& text)
{
    // Called once ahead of the loop, so that whatever the first request for this language sets up
    // is not timed with the highlighting.
    syntax::config_for(language);
    for (auto _ : state) {
        auto result = syntax::highlight(text, language);
        benchmark::DoNotOptimize(result);
    }
    // Every iteration goes over the whole text, so the total is iterations times its size,
    // reported as bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_HighlightRust(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles on an
    // iteration count. The text keeps the size of the first call: a second Arg would time the same
    // text again.
    static auto const text = rust_source(static_cast<int>(state.range(0)));
    highlight_text(state, syntax::Language::Rust, text);
}
BENCHMARK(BM_HighlightRust)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HighlightTypeScript(benchmark::State& state)
{
    static auto const text = typescript_source(static_cast<int>(state.range(0)));
    highlight_text(state, syntax::Language::TypeScript, text);
}
BENCHMARK(BM_HighlightTypeScript)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HighlightMarkdownWithFences(benchmark::State& state)
{
    static auto const text = markdown_source(static_cast<int>(state.range(0)));
    highlight_text(state, syntax::Language::Markdown, text);
}
BENCHMARK(BM_HighlightMarkdownWithFences)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_HighlightCMake(benchmark::State& state)
{
    // The argument counts lines and the generator takes steps: 10000 / 10 = 1000.
    static auto const text = cmake_source(static_cast<int>(state.range(0)) / 10);
    highlight_text(state, syntax::Language::CMake, text);
}
BENCHMARK(BM_HighlightCMake)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_HighlightDockerfile(benchmark::State& state)
{
    static auto const text = dockerfile_source(static_cast<int>(state.range(0)) / 10);
    highlight_text(state, syntax::Language::Dockerfile, text);
}
BENCHMARK(BM_HighlightDockerfile)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BuildConfiguration(benchmark::State& state)
{
    // Benchmark arguments are integers, so the language travels as its enum value and is cast back
    // here.
    auto language = static_cast<syntax::Language>(state.range(0));
    for (auto _ : state) {
        auto config = syntax::build_config(language);
        benchmark::DoNotOptimize(config);
    }
    // Without the label a row would show only the enum's number.
    state.SetLabel(std::string(syntax::language_name(language)));
}
BENCHMARK(BM_BuildConfiguration)
    ->Arg(static_cast<int>(syntax::Language::Rust))
    ->Arg(static_cast<int>(syntax::Language::Sql))
    ->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
