; Values, which the grammar's own rules leave plain; and comments again, since a
; second capture on one node (@spell above) would otherwise leave them plain.
(setting_value) @string
(comment) @comment
