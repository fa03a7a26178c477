# The tree-sitter runtime, the grammars and their query files, fetched by npm into
# deps/node_modules; grammars that npm does not carry are vendored in deps/grammars, and
# queries of our own live in src/syntax/queries (absolute paths below). Generated parsers are huge, so they are compiled once as plain C with
# light optimisation, no debug info and no sanitizers, whatever the build type.
set(TS ${TARVEL_DEPS_DIR})
set(TARVEL_GRAMMAR_DIRS
  tree-sitter-rust/src
  tree-sitter-typescript/typescript/src
  tree-sitter-typescript/tsx/src
  tree-sitter-javascript/src
  tree-sitter-python/src
  tree-sitter-go/src
  tree-sitter-swift/src
  tree-sitter-java/src
  tree-sitter-c/src
  tree-sitter-cpp/src
  tree-sitter-c-sharp/src
  tree-sitter-json/src
  @tree-sitter-grammars/tree-sitter-toml/src
  @tree-sitter-grammars/tree-sitter-yaml/src
  @tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/src
  @tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/src
  tree-sitter-html/src
  tree-sitter-css/src
  tree-sitter-bash/src
  @derekstride/tree-sitter-sql/src
  @tree-sitter-grammars/tree-sitter-lua/src
  tree-sitter-ruby/src
  tree-sitter-php/php/src
  tree-sitter-make/src
  tree-sitter-regex/src
  @tree-sitter-grammars/tree-sitter-xml/xml/src
  @tree-sitter-grammars/tree-sitter-zig/src
  tree-sitter-nix/src
  tree-sitter-dart/src
  tree-sitter-elixir/src
  @tree-sitter-grammars/tree-sitter-kotlin/src
  ${CMAKE_SOURCE_DIR}/deps/grammars/dockerfile/src
  ${CMAKE_SOURCE_DIR}/deps/grammars/diff/src
  ${CMAKE_SOURCE_DIR}/deps/grammars/ini/src
  ${CMAKE_SOURCE_DIR}/deps/grammars/cmake/src)
set(tarvel_own_queries ${CMAKE_SOURCE_DIR}/src/syntax/queries)
set(tarvel_vendored ${CMAKE_SOURCE_DIR}/deps/grammars)

# name=path pairs; the highlighter asks for them by name.
set(TARVEL_QUERY_FILES
  rust/highlights=tree-sitter-rust/queries/highlights.scm
  rust/injections=tree-sitter-rust/queries/injections.scm
  typescript/highlights=tree-sitter-typescript/queries/highlights.scm
  typescript/locals=tree-sitter-typescript/queries/locals.scm
  typescript-javascript/highlights=tree-sitter-typescript/node_modules/tree-sitter-javascript/queries/highlights.scm
  typescript-javascript/highlights-jsx=tree-sitter-typescript/node_modules/tree-sitter-javascript/queries/highlights-jsx.scm
  typescript-javascript/injections=tree-sitter-typescript/node_modules/tree-sitter-javascript/queries/injections.scm
  javascript/highlights=tree-sitter-javascript/queries/highlights.scm
  javascript/highlights-jsx=tree-sitter-javascript/queries/highlights-jsx.scm
  javascript/injections=tree-sitter-javascript/queries/injections.scm
  javascript/locals=tree-sitter-javascript/queries/locals.scm
  python/highlights=tree-sitter-python/queries/highlights.scm
  go/highlights=tree-sitter-go/queries/highlights.scm
  swift/highlights=tree-sitter-swift/queries/highlights.scm
  swift/injections=tree-sitter-swift/queries/injections.scm
  java/highlights=tree-sitter-java/queries/highlights.scm
  c/highlights=tree-sitter-c/queries/highlights.scm
  cpp/highlights=tree-sitter-cpp/queries/highlights.scm
  cpp-c/highlights=tree-sitter-cpp/node_modules/tree-sitter-c/queries/highlights.scm
  csharp/highlights=tree-sitter-c-sharp/queries/highlights.scm
  json/highlights=tree-sitter-json/queries/highlights.scm
  toml/highlights=@tree-sitter-grammars/tree-sitter-toml/queries/highlights.scm
  yaml/highlights=@tree-sitter-grammars/tree-sitter-yaml/queries/highlights.scm
  markdown/highlights=@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/queries/highlights.scm
  markdown/injections=@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/queries/injections.scm
  markdowninline/highlights=@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/queries/highlights.scm
  markdowninline/injections=@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/queries/injections.scm
  html/highlights=tree-sitter-html/queries/highlights.scm
  html/injections=tree-sitter-html/queries/injections.scm
  css/highlights=tree-sitter-css/queries/highlights.scm
  bash/highlights=tree-sitter-bash/queries/highlights.scm
  sql/highlights=@derekstride/tree-sitter-sql/queries/highlights.scm
  lua/highlights=@tree-sitter-grammars/tree-sitter-lua/queries/highlights.scm
  lua/injections=@tree-sitter-grammars/tree-sitter-lua/queries/injections.scm
  ruby/highlights=tree-sitter-ruby/queries/highlights.scm
  ruby/locals=tree-sitter-ruby/queries/locals.scm
  php/highlights=tree-sitter-php/queries/highlights.scm
  php/injections=tree-sitter-php/queries/injections.scm
  make/highlights=tree-sitter-make/queries/highlights.scm
  regex/highlights=tree-sitter-regex/queries/highlights.scm
  xml/highlights=@tree-sitter-grammars/tree-sitter-xml/queries/xml/highlights.scm
  zig/highlights=@tree-sitter-grammars/tree-sitter-zig/queries/highlights.scm
  zig/injections=@tree-sitter-grammars/tree-sitter-zig/queries/injections.scm
  nix/highlights=tree-sitter-nix/queries/highlights.scm
  nix/injections=tree-sitter-nix/queries/injections.scm
  dart/highlights=tree-sitter-dart/queries/highlights.scm
  elixir/highlights=tree-sitter-elixir/queries/highlights.scm
  elixir/injections=tree-sitter-elixir/queries/injections.scm
  kotlin/highlights=${tarvel_own_queries}/kotlin-highlights.scm
  dockerfile/highlights=${tarvel_vendored}/dockerfile/queries/highlights.scm
  dockerfile/highlights-own=${tarvel_own_queries}/dockerfile-highlights.scm
  dockerfile/injections=${tarvel_own_queries}/dockerfile-injections.scm
  diff/highlights=${tarvel_own_queries}/diff-highlights.scm
  ini/highlights=${tarvel_vendored}/ini/queries/highlights.scm
  ini/highlights-own=${tarvel_own_queries}/ini-highlights.scm
  cmake/highlights=${tarvel_own_queries}/cmake-highlights.scm)

set(tarvel_grammar_srcs ${TS}/tree-sitter/vendor/tree-sitter/lib/src/lib.c)
set_source_files_properties(${TS}/tree-sitter/vendor/tree-sitter/lib/src/lib.c PROPERTIES
  INCLUDE_DIRECTORIES "${TS}/tree-sitter/vendor/tree-sitter/lib/src;${TS}/tree-sitter/vendor/tree-sitter/lib/include"
  COMPILE_DEFINITIONS "_DEFAULT_SOURCE"
  # The runtime is small and runs every query: it gets full optimisation.
  COMPILE_OPTIONS -O2)
# Two scanners write past tree-sitter's 1024-byte state buffer when blocks nest
# deeply (hundreds of quotes, list levels or YAML indents). The build compiles a
# patched copy of each: the state written is cut to what fits.
set(tarvel_patched_dir ${CMAKE_BINARY_DIR}/generated/patched)
function(tarvel_patch_scanner dir old new)
  if(IS_ABSOLUTE ${dir})
    set(source ${dir}/scanner.c)
  else()
    set(source ${TS}/${dir}/scanner.c)
  endif()
  file(READ ${source} text)
  string(FIND "${text}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the scanner in ${dir} changed; its serialization patch no longer applies")
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
  string(MAKE_C_IDENTIFIER ${dir} name)
  set(out ${tarvel_patched_dir}/${name}/scanner.c)
  file(WRITE ${out}.tmp "${text}")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
  set_property(GLOBAL PROPERTY tarvel_patched_${name} ${out})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
tarvel_patch_scanner(@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/src
  [=[    size_t blocks_count = s->open_blocks.size;
]=]
  [=[    size_t blocks_count = s->open_blocks.size;
    if (blocks_count > (TREE_SITTER_SERIALIZATION_BUFFER_SIZE - size) / sizeof(Block))
        blocks_count = (TREE_SITTER_SERIALIZATION_BUFFER_SIZE - size) / sizeof(Block);
]=])
tarvel_patch_scanner(@tree-sitter-grammars/tree-sitter-yaml/src
  [=[typ_itr != typ_end && size < TREE_SITTER_SERIALIZATION_BUFFER_SIZE;]=]
  [=[typ_itr != typ_end && size + 2 * sizeof(int16_t) <= TREE_SITTER_SERIALIZATION_BUFFER_SIZE;]=])

# The Dockerfile scanner opens a heredoc only at a bare line feed; with CRLF
# endings every heredoc would break. The patched copy steps over a carriage
# return first.
tarvel_patch_scanner(${tarvel_vendored}/dockerfile/src
  [=[        if (state->heredoc_count > 0 && lexer->lookahead == '\n') {
]=]
  [=[        if (state->heredoc_count > 0 && lexer->lookahead == '\r')
            lexer->advance(lexer, false);
        if (state->heredoc_count > 0 && lexer->lookahead == '\n') {
]=])

foreach(dir IN LISTS TARVEL_GRAMMAR_DIRS)
  if(IS_ABSOLUTE ${dir})
    set(grammar_dir ${dir})
  else()
    set(grammar_dir ${TS}/${dir})
  endif()
  foreach(file parser.c scanner.c)
    if(EXISTS ${grammar_dir}/${file})
      set(source ${grammar_dir}/${file})
      string(MAKE_C_IDENTIFIER ${dir} name)
      get_property(patched GLOBAL PROPERTY tarvel_patched_${name})
      if(file STREQUAL "scanner.c" AND patched)
        set(source ${patched})
      endif()
      list(APPEND tarvel_grammar_srcs ${source})
      set_source_files_properties(${source} PROPERTIES INCLUDE_DIRECTORIES ${grammar_dir})
    endif()
  endforeach()
endforeach()
# The parsers are plain C, built alike in every build of the tree (no sanitizers, no
# coverage), so a second build may link the archive of the first instead.
set(TARVEL_GRAMMARS_ARCHIVE "" CACHE FILEPATH "libtarvel_grammars.a of another build of this tree, linked instead of compiling the parsers again")
if(TARVEL_GRAMMARS_ARCHIVE)
  if(NOT EXISTS ${TARVEL_GRAMMARS_ARCHIVE})
    message(FATAL_ERROR "TARVEL_GRAMMARS_ARCHIVE: ${TARVEL_GRAMMARS_ARCHIVE} does not exist; build that tree's tarvel_grammars first")
  endif()
  add_library(tarvel_grammars STATIC IMPORTED)
  set_target_properties(tarvel_grammars PROPERTIES IMPORTED_LOCATION ${TARVEL_GRAMMARS_ARCHIVE})
  target_include_directories(tarvel_grammars SYSTEM INTERFACE ${TS}/tree-sitter/vendor/tree-sitter/lib/include)
else()
  add_library(tarvel_grammars STATIC ${tarvel_grammar_srcs})
  # Replaces the directory's options (sanitizers) rather than adding to them.
  set_property(TARGET tarvel_grammars PROPERTY COMPILE_OPTIONS -O1 -g0 -w)
  # Generated parsers share static names; each stays a translation unit of its own.
  set_property(TARGET tarvel_grammars PROPERTY UNITY_BUILD OFF)
  set_property(TARGET tarvel_grammars PROPERTY C_STANDARD 11)
  set_property(TARGET tarvel_grammars PROPERTY C_EXTENSIONS ON)
  target_include_directories(tarvel_grammars SYSTEM PUBLIC ${TS}/tree-sitter/vendor/tree-sitter/lib/include)
endif()

set(TARVEL_QUERIES_CPP ${CMAKE_BINARY_DIR}/generated/grammar_queries.cpp)
set(tarvel_query_manifest "")
set(tarvel_query_paths "")
foreach(entry IN LISTS TARVEL_QUERY_FILES)
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 1 path)
  if(IS_ABSOLUTE ${path})
    list(APPEND tarvel_query_paths ${path})
  else()
    list(APPEND tarvel_query_paths ${TS}/${path})
  endif()
  string(APPEND tarvel_query_manifest "${entry}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/generated/grammar_queries.txt.tmp "${tarvel_query_manifest}")
file(COPY_FILE ${CMAKE_BINARY_DIR}/generated/grammar_queries.txt.tmp ${CMAKE_BINARY_DIR}/generated/grammar_queries.txt
  ONLY_IF_DIFFERENT)
add_custom_command(
  OUTPUT ${TARVEL_QUERIES_CPP}
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/generated/grammar_queries.txt -DDEPS=${TS}
          -DOUT=${TARVEL_QUERIES_CPP} -P ${CMAKE_SOURCE_DIR}/cmake/embed_queries.cmake
  DEPENDS ${CMAKE_BINARY_DIR}/generated/grammar_queries.txt ${CMAKE_SOURCE_DIR}/cmake/embed_queries.cmake
          ${tarvel_query_paths}
  COMMENT "Embedding the grammars' query files"
  VERBATIM)
target_sources(syntax PRIVATE ${TARVEL_QUERIES_CPP})
target_link_libraries(syntax PUBLIC tarvel_grammars PkgConfig::PCRE2)
