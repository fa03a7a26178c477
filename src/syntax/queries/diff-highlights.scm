(comment) @comment
[(command) (file_change)] @keyword
(index) @keyword
(commit) @constant
(location) @attribute
[(addition) (new_file)] @diff.plus
[(deletion) (old_file)] @diff.minus
