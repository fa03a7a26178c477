#!/usr/bin/env python3
"""Hook payloads of an agent at work on five files of a project: reads, edits, greps and shell
commands on them, in the envelope of Claude Code's own PreToolUse payloads (tests/fixtures/agents/
claude: one Bash, one Read call), with the project as the working folder.

Usage: calls.py <fixtures folder> <project> <out folder> <count> <id tag>
Writes <out>/0001.json ... and the five files (with some lines to read and edit) in the project.
"""
import copy
import json
import os
import sys

fixtures, project, out, count, tag = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
bash = json.load(open(os.path.join(fixtures, "claude", "pre-tool-use-1.json")))
read = json.load(open(os.path.join(fixtures, "claude", "pre-tool-use-2.json")))

files = ["src/main.c", "src/parse.c", "src/parse.h", "docs/usage.md", "Makefile"]
for i, name in enumerate(files):
    path = os.path.join(project, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        for n in range(120):
            f.write(f"line {n} of {name}: value_{i}_{n} = compute({n});\n")


def call(template, tool, tool_input, n):
    payload = copy.deepcopy(template)
    payload["cwd"] = project
    payload["tool_name"] = tool
    payload["tool_input"] = tool_input
    payload["tool_use_id"] = f"toolu_bench_{tag}_{n}"
    return payload


os.makedirs(out, exist_ok=True)
for n in range(1, count + 1):
    name = files[(n - 1) // 4 % len(files)]
    path = os.path.join(project, name)
    step = (n - 1) % 4
    if step == 0:
        payload = call(read, "Read", {"file_path": path}, n)
    elif step == 1:
        payload = call(bash, "Grep", {"pattern": f"value_\\d+_{n % 120}", "path": os.path.dirname(path), "output_mode": "content", "-n": True}, n)
    elif step == 2:
        payload = call(read, "Edit", {"file_path": path, "old_string": f"compute({n % 120});", "new_string": f"compute({n % 120}) + 1;", "replace_all": False}, n)
    else:
        command = [f"wc -l {name}", f"sed -n '1,40p' {name}", f"grep -n compute {name}", f"head -20 {name}", f"cat {name}"][n // 4 % 5]
        payload = call(bash, "Bash", {"command": command, "description": f"Look at {name}"}, n)
    with open(os.path.join(out, f"{n:04}.json"), "w") as f:
        json.dump(payload, f, separators=(",", ":"))
