#!/usr/bin/env python3
"""Runs the examples of Markdown documents that are marked as runnable, against the built
tovra-rf and simulated modules, and compares their output with what the document shows.
Also checks that every fenced code block of each document is closed.

    check_examples.py TOVRA_RF DOCUMENT...

A runnable example is a fenced block after a comment line (a blank line between them, as
Markdown lint wants)

    <!-- runnable -->
    <!-- runnable: reset; unordered -->

Its lines starting with "$ " are commands, run with bash in a sandbox of the document's own
(XDG_RUNTIME_DIR, XDG_STATE_HOME and the working directory are temporary; tovra-rf is the
built one), one after the other, with standard output and error together. The lines after
a command are its expected output. Everything an example needs is in the document for the
reader to see: the modules it uses are started by a `$ tovra-rf simulate ...` line of an
example above it, and the files it reads are shown (and written by a `$ cat > FILE` line).
What the comment may say, separated by ";":

    reset                    first stop every module and empty the sandbox, as a fresh
                             machine would be
    unordered                compare the output's lines in any order (parallel progress)

`$ tovra-rf simulate ...` itself starts a module in the background, where a reader starts it
in a terminal of its own; its output is what it prints until "Stop with Ctrl+C.".

The output is compared as it is, spaces too, after normalising only what differs from run
to run and from machine to machine, each for the reason given in normalise(). An expected
line "..." stands for any number of lines.
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT_S = 60
DOC_PORT_DIRS = ["/run/user/1001/tovra-rf/ports", "/tmp/tovra-rf-0/ports",
                 "$XDG_RUNTIME_DIR/tovra-rf/ports"]
FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})(.*)$")
MARK = re.compile(r"^<!-- runnable(?::(.*))? -->$")


def blocks(path):
    """The fenced blocks of a document: (first line number, info, lines, mark or None).
    Raises ValueError for a block that is never closed."""
    lines = path.read_text().splitlines()
    found = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, info = m.group(1), m.group(2), m.group(3).strip()
        if fence[0] == "`" and "`" in info:
            i += 1
            continue  # inline code, not a fence
        start = i
        before = i - 1
        while before >= 0 and not lines[before].strip():
            before -= 1  # a blank line may stand between the mark and its block
        mark = MARK.match(lines[before]) if before >= 0 else None
        body = []
        i += 1
        while i < len(lines):
            c = FENCE.match(lines[i])
            if c and c.group(2)[0] == fence[0] and len(c.group(2)) >= len(fence):
                if not c.group(3).strip():
                    break
                # An opening fence inside a block: the block before it was left open.
                raise ValueError(f"{path}:{i + 1}: a code block opens inside the one opened at "
                                 f"line {start + 1}, which is not closed before it")
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        else:
            raise ValueError(f"{path}:{start + 1}: the code block opened here is never closed")
        found.append((start + 1, info, body, (mark.group(1) or "") if mark else None))
        i += 1
    return found


class Sandbox:
    def __init__(self, tool):
        self.tool = str(pathlib.Path(tool).resolve())
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tovra-docs-"))
        self.modules = {}
        self.setup()

    def setup(self):
        for sub in ("state", "cwd"):
            (self.dir / sub).mkdir(mode=0o700, exist_ok=True)
        # The runtime directory is as long as the documents' /run/user/1001, so that a table
        # whose columns follow a port's name is as wide here as in the document.
        self.run_dir = pathlib.Path(tempfile.mkdtemp(prefix="t", dir="/tmp"))
        assert len(str(self.run_dir)) == len("/run/user/1001"), self.run_dir
        self.vdir = str(self.run_dir / "tovra-rf" / "ports")
        bin_dir = self.dir / "bin"
        bin_dir.mkdir(exist_ok=True)
        link = bin_dir / "tovra-rf"
        if not link.exists():
            link.symlink_to(self.tool)
        # No region from the caller: examples that want one say so.
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("TERM", "COLUMNS", "TOVRA_RF_REGION")}
        self.env.update(PATH=f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                        XDG_RUNTIME_DIR=str(self.run_dir),
                        XDG_STATE_HOME=str(self.dir / "state"), LC_ALL="C.UTF-8")

    def reset(self):
        self.close()
        shutil.rmtree(self.run_dir, ignore_errors=True)
        shutil.rmtree(self.dir / "state", ignore_errors=True)
        shutil.rmtree(self.dir / "cwd", ignore_errors=True)
        self.setup()

    def close(self):
        for proc, _ in self.modules.values():
            proc.terminate()
        for proc, _ in self.modules.values():
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        self.modules = {}

    def remove(self):
        self.close()
        shutil.rmtree(self.run_dir, ignore_errors=True)
        shutil.rmtree(self.dir, ignore_errors=True)

    def command(self, text):
        """The command as the shell runs it here: the documents' port directory is ours."""
        for d in DOC_PORT_DIRS:
            text = text.replace(d, self.vdir)
        return text

    def start(self, args):
        """Starts `tovra-rf simulate ARGS` in the background; what it printed by its link."""
        out_path = self.dir / f"simulate-{len(self.modules)}.out"
        out = open(out_path, "wb")
        proc = subprocess.Popen([self.tool, "simulate", *args], env=self.env, cwd=self.dir / "cwd",
                                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        out.close()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            text = out_path.read_text()
            if "Stop with Ctrl+C." in text or proc.poll() is not None:
                break
            time.sleep(0.05)
        link = re.search(r"^Link: (.*)$", text, re.M)
        self.modules[link.group(1) if link else f"#{len(self.modules)}"] = (proc, out_path)
        return text

    def run(self, command):
        words = shlex.split(command) if command.startswith("tovra-rf simulate") else []
        if words[:2] == ["tovra-rf", "simulate"] and "&" not in words:
            return self.start(words[2:])
        proc = subprocess.run(["bash", "-c", command], env=self.env, cwd=self.dir / "cwd",
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=TIMEOUT_S)
        return proc.stdout.decode("utf-8", "replace")


# A pseudo-terminal's number, a time, a date: each run gets its own.
VARYING = [
    (re.compile(r"/dev/pts/\d+"), "/dev/pts/N"),
    (re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"), "TIME"),
    (re.compile(r"\b\d\d:\d\d:\d\d\.\d{3}Z"), "HH:MM:SS.mmmZ"),
]


def normalise(text, sandbox, is_ports):
    """The output as compared: what differs from run to run, or between the machine the
    document was written on and this one, replaced by a placeholder, the rest as it is."""
    # The virtual port directory, the ledger's default place and the working directory are
    # the user's own in the document and the sandbox's here.
    replaced = [(sandbox.vdir, "VDIR")] + [(d, "VDIR") for d in DOC_PORT_DIRS]
    replaced += [(str(sandbox.dir / "state"), "STATE"), (str(sandbox.dir), "SANDBOX")]
    # The sandbox's port directory is as long as the documents' (Sandbox.setup): where it
    # stands in a table, the columns after it are where the document has them.
    same_width = {sandbox.vdir, DOC_PORT_DIRS[0]}
    paragraphs, lines = [], []
    for line in text.splitlines() + [""]:
        if line.strip():
            lines.append(line.rstrip())
            continue
        if lines:
            paragraphs.append(lines)
        paragraphs.append([""])
        lines = []
    out = []
    for paragraph in paragraphs:
        varied = False
        for i, line in enumerate(paragraph):
            for old, new in replaced:
                if old in line and old not in same_width:
                    varied = True
                line = line.replace(old, new)
            same = line
            line = re.sub(r"(~|/home/\w+)/\.local/state", "STATE", line)
            for pattern, placeholder in VARYING:
                line = pattern.sub(placeholder, line)
            varied = varied or line != same
            paragraph[i] = line
        # A table's columns are as wide as their widest entry: where a replaced part stands
        # in one, the spaces that align the columns after it differ too, and only there are
        # runs of spaces compared as one.
        if varied:
            paragraph = [re.sub(r" {2,}", "  ", line) for line in paragraph]
        for line in paragraph:
            # The machine's own serial ports differ from machine to machine.
            if is_ports and line and not line.startswith(("VDIR", "PORT ", "...")):
                continue
            out.append(line)
    while out and not out[-1]:
        out.pop()  # the blank line before the next command
    return out


def matches(expected, actual):
    """Whether actual fits expected, where a line "..." in expected stands for any lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[i:]) for i in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def steps(body):
    """The commands of a block with the lines each is expected to print."""
    found = []
    for line in body:
        if line.startswith("$ "):
            found.append([line[2:], []])
        elif found:
            found[-1][1].append(line)
    return found


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def check_links(path, found):
    """Links to #anchors lead to headings, links to files to files, and a contents list at
    the top lists every section (## heading) of the document."""
    in_code = set()
    for start, _, body, _ in found:
        in_code.update(range(start, start + len(body) + 2))
    lines = path.read_text().splitlines()
    headings = [(n, l) for n, l in enumerate(lines, 1) if n not in in_code and re.match(r"#{1,6} ", l)]
    anchors = {slug(l.lstrip("#")) for _, l in headings}
    problems = []
    for n, line in enumerate(lines, 1):
        if n in in_code:
            continue
        for anchor in re.findall(r"\]\(#([^)]+)\)", line):
            if anchor not in anchors:
                problems.append(f"{path}:{n}: the link to #{anchor} leads to no heading")
        for target in re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", line):
            if not (path.parent / target).exists():
                problems.append(f"{path}:{n}: the link to {target} leads to no file")
    first_section = next((n for n, l in headings if l.startswith("## ")), None)
    contents = {a for n, l in enumerate(lines[: (first_section or 1) - 1], 1)
                for a in re.findall(r"^- \[[^]]*\]\(#([^)]+)\)", l)}
    if contents:
        for n, l in headings:
            if l.startswith("## ") and slug(l[3:]) not in contents:
                problems.append(f"{path}:{n}: the section '{l[3:]}' is missing from the contents")
    return problems


def check_document(tool, path):
    failures, ran = [], 0
    try:
        found = blocks(path)
    except ValueError as e:
        return [str(e)], 0
    failures += check_links(path, found)
    sandbox = Sandbox(tool)
    try:
        for line, info, body, mark in found:
            if mark is None:
                continue
            unordered = False
            for directive in filter(None, (d.strip() for d in mark.split(";"))):
                words = shlex.split(directive)
                if words[0] == "reset":
                    sandbox.reset()
                elif words[0] == "unordered":
                    unordered = True
                elif words[0] == "simulate":
                    failures.append(f"{path}:{line - 1}: '{directive}' would start a module the "
                                    "reader does not see: start it with a '$ tovra-rf simulate' "
                                    "line in the example instead")
                else:
                    failures.append(f"{path}:{line - 1}: unknown directive '{directive}'")
            for command, expected in steps(body):
                ran += 1
                is_ports = command.split()[:2] == ["tovra-rf", "ports"] and "--json" not in command
                try:
                    output = sandbox.run(sandbox.command(command))
                except subprocess.TimeoutExpired:
                    failures.append(f"{path}:{line}: $ {command}\n    did not end in {TIMEOUT_S} s")
                    continue
                want = normalise("\n".join(expected), sandbox, is_ports)
                got = normalise(output, sandbox, is_ports)
                ok = sorted(want) == sorted(got) if unordered else matches(want, got)
                if not ok:
                    failures.append(f"{path}:{line}: $ {command}\n" +
                                    "    expected:\n" + "".join(f"      {l}\n" for l in want) +
                                    "    got:\n" + "".join(f"      {l}\n" for l in got))
    finally:
        sandbox.remove()
    return failures, ran


def main():
    tool, documents = sys.argv[1], sys.argv[2:]
    failures, total = [], 0
    for document in documents:
        problems, ran = check_document(tool, pathlib.Path(document))
        total += ran
        failures += problems
        print(f"{document}: {ran} commands run, {len(problems)} failed")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
