; CMake. Command names are case-insensitive, hence the (?i) in the patterns; when
; several patterns capture one node the later one wins.

(normal_command (identifier) @function)

((normal_command (identifier) @function.builtin)
  (#match? @function.builtin "(?i)^(add_compile_definitions|add_compile_options|add_custom_command|add_custom_target|add_definitions|add_dependencies|add_executable|add_library|add_link_options|add_subdirectory|add_test|cmake_host_system_information|cmake_language|cmake_minimum_required|cmake_parse_arguments|cmake_path|cmake_policy|configure_file|enable_language|enable_testing|execute_process|export|file|find_file|find_library|find_package|find_path|find_program|get_cmake_property|get_directory_property|get_filename_component|get_property|get_target_property|include|include_directories|include_guard|install|link_directories|link_libraries|list|mark_as_advanced|math|message|option|project|separate_arguments|set|set_directory_properties|set_property|set_source_files_properties|set_target_properties|set_tests_properties|site_name|source_group|string|target_compile_definitions|target_compile_features|target_compile_options|target_include_directories|target_link_directories|target_link_libraries|target_link_options|target_precompile_headers|target_sources|try_compile|try_run|unset|variable_watch)$"))

((normal_command (identifier) @keyword.repeat)
  (#match? @keyword.repeat "(?i)^(break|continue)$"))
((normal_command (identifier) @keyword.return)
  (#match? @keyword.return "(?i)^return$"))

[(function) (endfunction) (macro) (endmacro)] @keyword
[(if) (elseif) (else) (endif)] @keyword.conditional
[(foreach) (endforeach) (while) (endwhile)] @keyword.repeat
[(block) (endblock)] @keyword.directive

(function_command (argument_list . (argument) @function))
(macro_command (argument_list . (argument) @function.macro))

; Upper-case words are the commands' keywords (PUBLIC, REQUIRED, CACHE, VERSION).
((argument (unquoted_argument) @constant)
  (#match? @constant "^[A-Z@][A-Z0-9_]+$"))

((argument (unquoted_argument) @boolean)
  (#match? @boolean "(?i)^(on|off|yes|no|true|false|y|n|ignore|notfound|.*-notfound)$"))

((_ [(if) (elseif) (while)] (argument_list (argument (unquoted_argument) @keyword.operator)))
  (#any-of? @keyword.operator "NOT" "AND" "OR" "COMMAND" "POLICY" "TARGET" "TEST" "DEFINED" "IN_LIST"
    "EXISTS" "IS_NEWER_THAN" "IS_DIRECTORY" "IS_SYMLINK" "IS_ABSOLUTE" "IS_READABLE" "IS_WRITABLE"
    "IS_EXECUTABLE" "MATCHES" "LESS" "GREATER" "EQUAL" "LESS_EQUAL" "GREATER_EQUAL" "STRLESS"
    "STRGREATER" "STREQUAL" "STRLESS_EQUAL" "STRGREATER_EQUAL" "VERSION_LESS" "VERSION_GREATER"
    "VERSION_EQUAL" "VERSION_LESS_EQUAL" "VERSION_GREATER_EQUAL" "PATH_EQUAL"))

; Generator expressions ($<CONFIG:Debug>, $<TARGET_FILE:app>) and variable
; references (${name}, $ENV{name}) are marked whole.
((unquoted_argument) @punctuation.special
  (#match? @punctuation.special "\\$<"))

[(quoted_argument) (bracket_argument)] @string
(escape_sequence) @string.escape

(variable_ref) @punctuation.special
["ENV" "CACHE"] @module

["(" ")"] @punctuation.bracket

[(line_comment) (bracket_comment)] @comment
