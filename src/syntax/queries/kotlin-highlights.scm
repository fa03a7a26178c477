; Kotlin. When several patterns capture one node the later one wins, so the general
; rules come first and the ones about names in particular places after them.

((identifier) @constant
  (#match? @constant "^[A-Z][A-Z0-9_]+$"))

(user_type (identifier) @type)
(type_parameter (identifier) @type)
(class_declaration name: (identifier) @type)
(object_declaration name: (identifier) @type)
(type_alias type: (identifier) @type)
(enum_entry (identifier) @constant)
; The grammar reads these as plain names.
((identifier) @boolean
  (#any-of? @boolean "true" "false"))
((identifier) @constant.builtin
  (#eq? @constant.builtin "null"))

(navigation_expression (identifier) @property .)
(function_declaration name: (identifier) @function)
(call_expression (identifier) @function.call)
(call_expression (navigation_expression (identifier) @function.method.call .))
(constructor_invocation (user_type (identifier) @constructor))

(package_header (qualified_identifier) @module)
(import (qualified_identifier) @module)

(annotation) @attribute
(file_annotation) @attribute
(label) @label

[(this_expression) (super_expression)] @variable.builtin

[(line_comment) (block_comment)] @comment
(shebang) @keyword.directive

[(string_literal) (multiline_string_literal)] @string
(character_literal) @character
(escape_sequence) @string.escape

(number_literal) @number
(float_literal) @number.float

[
  "package" "import" "class" "interface" "object" "companion" "typealias" "fun" "val" "var"
  "constructor" "init" "by" "get" "set" "where" "dynamic" "field" "property" "receiver" "param"
  "setparam" "delegate" "file"
] @keyword

[
  "public" "private" "protected" "internal" "abstract" "final" "open" "sealed" "data" "enum"
  "annotation" "inner" "value" "override" "lateinit" "const" "suspend" "inline" "noinline"
  "crossinline" "tailrec" "operator" "infix" "external" "vararg" "expect" "actual"
  "in" "out"
] @keyword.modifier

["if" "else" "when"] @keyword.conditional
["for" "while" "do"] @keyword.repeat
["try" "catch" "finally" "throw"] @keyword.exception
["return" "return@"] @keyword.return
["as" "as?" "is" "!is" "!in"] @keyword.operator
["this@" "super@"] @variable.builtin

[
  "=" "+=" "-=" "*=" "/=" "%=" "==" "!=" "===" "!==" "<" ">" "<=" ">=" "&&" "||" "!" "!!"
  "+" "-" "*" "/" "%" "++" "--" ".." "..<" "?:" "?." "::" "->" "&"
] @operator

["(" ")" "[" "]" "{" "}"] @punctuation.bracket
["," "." ";" ":"] @punctuation.delimiter

(interpolation) @none
(interpolation ["$" "${" "}"] @punctuation.special)
