((comment) @injection.content
  (#set! injection.language "comment"))

; RUN, CMD and ENTRYPOINT in shell form, continuation lines and all; each one a
; document of its own.
((shell_command) @injection.content
  (#set! injection.language "bash")
  (#set! injection.include-children))

; A RUN heredoc as one script. The grammar gives its lines no common node, so
; the block is taken whole, the closing delimiter line with it.
((run_instruction
  (heredoc_block) @injection.content)
  (#set! injection.language "bash")
  (#set! injection.include-children))

; A file written by COPY from a heredoc, in the language its name says.
((copy_instruction (path (heredoc_marker)) . (path) @_destination . (heredoc_block) @injection.content)
  (#match? @_destination "(?i)\\.json$")
  (#set! injection.language "json")
  (#set! injection.include-children))
((copy_instruction (path (heredoc_marker)) . (path) @_destination . (heredoc_block) @injection.content)
  (#match? @_destination "(?i)\\.ya?ml$")
  (#set! injection.language "yaml")
  (#set! injection.include-children))
((copy_instruction (path (heredoc_marker)) . (path) @_destination . (heredoc_block) @injection.content)
  (#match? @_destination "(?i)\\.toml$")
  (#set! injection.language "toml")
  (#set! injection.include-children))
((copy_instruction (path (heredoc_marker)) . (path) @_destination . (heredoc_block) @injection.content)
  (#match? @_destination "(?i)\\.xml$")
  (#set! injection.language "xml")
  (#set! injection.include-children))
