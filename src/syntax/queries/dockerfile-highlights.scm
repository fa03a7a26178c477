; Flags of instructions (--from=build, --mount=type=cache) and the names of
; ENV, ARG and LABEL pairs, which the grammar's own rules leave plain.
[(param) (mount_param)] @attribute
(env_pair name: (_) @property)
(label_pair key: (_) @property)
(arg_instruction name: (_) @property)
; Again after the grammar's rules, so the enclosing expansion's @none does not
; shield the "$" that starts at the same byte.
(expansion ["$" "{" "}"] @punctuation.special)
; A RUN heredoc is coloured as the shell script it is, not as one string.
(run_instruction (heredoc_block (heredoc_line) @none))
