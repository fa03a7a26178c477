((comment) @injection.content
  (#set! injection.language "comment"))

; RUN, CMD and ENTRYPOINT in shell form, continuation lines and all.
((shell_command) @injection.content
  (#set! injection.language "bash")
  (#set! injection.include-children))

; The lines of RUN heredocs read as one script.
((run_instruction
  (heredoc_block (heredoc_line) @injection.content))
  (#set! injection.language "bash")
  (#set! injection.combined))
