#!/usr/bin/env python3
"""Runs every row of table.txt against the built tovra-rf and checks what --json printed:
valid JSON in the layout its schema names, valid against schemas/SCHEMA.json, "error" on
failure and not on success. Simulated modules stand in for the modules.

    check_json_table.py TOVRA_RF TABLE_DIR
"""
import json
import os
import pathlib
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import warnings

try:
    import jsonschema
except ImportError:
    sys.exit("check_json_table: python3-jsonschema is missing (scripts/deps.sh installs it)")

TIMEOUT_S = 60
SETTINGS_REPLY = "AF AF 00 00 AF 80 02 0C 04 00 6C 80 12 0B 00 07 00 64 00 07 1A 0D 0A"
VERSION_REPLY = "AF AF 00 00 AF 80 81 02 01 00 11 0D 0A"
# One group whose link settings the file fixes, whatever the planner would choose.
FIXED_SITE = """region: EU868
frequencies_mhz: [868.1]
groups:
  - name: table
    node_ids: [7]
    payload_bytes: 8
    messages_per_hour: 10
    spreading_factor: 512
    bandwidth: 125K
    net_id: 3
"""
SITE = """region: EU868
groups:
  - {name: pumps, modules: 3, payload_bytes: 20, messages_per_hour: 30, path_loss_db: 120}
  - {name: gates, modules: 2, payload_bytes: 8, messages_per_hour: 120, spreading_factor: 512}
"""


class Fixtures:
    """The simulated modules and files the rows name, in a directory of their own."""

    def __init__(self, tool, work):
        self.tool = tool
        self.work = pathlib.Path(work)
        runtime = self.work / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime),
                        XDG_STATE_HOME=str(self.work / "state"), LC_ALL="C.UTF-8")
        self.env.pop("TERM", None)
        self.env.pop("TOVRA_RF_REGION", None)  # rows give --region where they want one
        self.sims = []
        ports = runtime / "tovra-rf" / "ports"
        self.values = {
            "ok": self.simulate(ports / "ok"),
            "ok2": self.simulate(ports / "ok2"),
            "silent": self.simulate(ports / "silent", "--no-reply"),
            # Takes a Write All, then answers nothing: a pair --fix that cannot read it back.
            "hangs": self.simulate(ports / "hangs", "--silent-after-write", "--net-id", "7"),
            # Two radios on an air of their own, tuned to be quick on it.
            "air_a": self.simulate(ports / "air_a", "--link", str(ports / "air_b"), "--count", "2",
                                   "--air", "table", "--spreading-factor", "128",
                                   "--bandwidth", "500K"),
            "air_b": str(ports / "air_b"),
            "missing": str(ports / "missing"),
            "dir": str(self.work),
        }
        self.values["profile"] = self.file("profile.json", '{"power": 5}\n')
        # A site of one group fixed in every link setting, and a module set as it plans it.
        self.values["fixed_site"] = self.file("fixed.yaml", FIXED_SITE)
        self.values["planned"] = self.simulate(
            ports / "planned", "--frequency", "868.1", "--spreading-factor", "512",
            "--bandwidth", "125K", "--net-id", "3", "--node-id", "7")
        self.values["frames"] = self.file("frames.hex", SETTINGS_REPLY + "\n" + VERSION_REPLY + "\n")
        self.values["bad_hex"] = self.file("bad.hex", SETTINGS_REPLY + "\nAF ZZ\n")
        self.values["site"] = self.file("site.yaml", SITE)
        self.values["busy_site"] = self.file("busy.yaml", SITE.replace("messages_per_hour: 30",
                                                                       "messages_per_hour: 90000"))
        self.values["ledger"] = str(self.work / "ledger.jsonl")
        subprocess.run([tool, "write", "--port", self.values["ok"], "--power", "6",
                        "--ledger", self.values["ledger"]], env=self.env, check=True,
                       capture_output=True, timeout=TIMEOUT_S)

    def simulate(self, link, *options):
        sim = subprocess.Popen([self.tool, "simulate", "--link", str(link), *options],
                               env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.sims.append(sim)
        for _ in range(200):
            if link.exists():
                return str(link)
            if sim.poll() is not None:
                sys.exit(f"check_json_table: simulate --link {link} ended: {sim.stderr.read()}")
            time.sleep(0.05)
        sys.exit(f"check_json_table: simulate made no {link} in 10 s")

    def file(self, name, text):
        path = self.work / name
        path.write_text(text)
        return str(path)

    def close(self):
        for sim in self.sims:
            sim.terminate()
        for sim in self.sims:
            try:
                sim.wait(timeout=10)
            except subprocess.TimeoutExpired:
                sim.kill()


def load_schemas(directory):
    schemas = {}
    for path in sorted(directory.glob("*.json")):
        schema = json.loads(path.read_text())
        jsonschema.Draft202012Validator.check_schema(schema)
        schemas[path.stem] = schema
    return schemas


def validator(schemas_dir, schema):
    base = schemas_dir.resolve().as_uri() + "/"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = jsonschema.RefResolver(base_uri=base, referrer=schema)
        return jsonschema.Draft202012Validator(schema, resolver=resolver)


def parse_rows(table):
    """The rows, and the commands marked pending (their --json is still to come)."""
    rows, pending = [], set()
    for number, line in enumerate(table.read_text().splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("pending "):
            pending.add(line.split()[1])
            continue
        words = shlex.split(line)
        schema, codes, args = words[0], words[1], words[2:]
        options = {}
        while args and args[0].startswith("@"):
            key, _, value = args.pop(0)[1:].partition("=")
            options[key] = value
        rows.append((number, schema, [int(c) for c in codes.split("|")], args, options))
    return rows, pending


def documents(output, layout):
    """The JSON values printed, checked for their layout; raises ValueError."""
    if layout == "lines":
        values = []
        for line in output.splitlines():
            value = json.loads(line)
            if line != json.dumps(value, ensure_ascii=False, separators=(",", ":")):
                raise ValueError(f"not one compact object per line: {line!r}")
            values.append(value)
        if not values or not output.endswith("\n"):
            raise ValueError("no JSON Lines")
        return values
    value = json.loads(output)
    if output != json.dumps(value, ensure_ascii=False, indent=2) + "\n":
        raise ValueError("not pretty-printed with an indent of 2")
    return [value]


def errors_of(value):
    """The "error" values a result carries: of the object, or of each port's object."""
    items = value if isinstance(value, list) else [value]
    return [item.get("error") for item in items if isinstance(item, dict)]


def vocabulary(values, layout, args, usage_error):
    """The words every command shares: a single document that is an object carries "error"
    (null on success); a result of a row that names --port carries "port" (or, for a message
    sent from one port to another, "from" and "to"), unless bad usage stopped it before any
    port was used."""
    problems = []
    if layout == "lines":
        return problems
    value = values[-1]
    if isinstance(value, dict) and "error" not in value:
        problems.append('vocabulary: an object without "error" (null on success)')
    if "--port" in args and not usage_error:
        results = value if isinstance(value, list) else [value]
        for item in results:
            if not isinstance(item, dict):
                continue
            if "port" not in item and not ("from" in item and "to" in item):
                problems.append('vocabulary: a result of --port without "port"')
    return problems


def changes_refs(schema, path="#"):
    """Where a schema's "changes" does not take the one shape (settings.json#/$defs/changes)."""
    wrong = []
    if isinstance(schema, dict):
        props = schema.get("properties", {})
        if isinstance(props, dict) and "changes" in props:
            text = json.dumps(props["changes"])
            if "settings.json#/$defs/changes" not in text:
                wrong.append(f"{path}/properties/changes")
        for key, sub in schema.items():
            if key not in ("if", "then", "else"):  # conditions narrow a shape, not name one
                wrong += changes_refs(sub, f"{path}/{key}")
    elif isinstance(schema, list):
        for i, sub in enumerate(schema):
            wrong += changes_refs(sub, f"{path}/{i}")
    return wrong


def check_row(fixtures, schemas_dir, schemas, row):
    number, name, codes, args, options = row
    args = [a.format(**fixtures.values) for a in args]
    stdin = open(options["stdin"].format(**fixtures.values), "rb") if "stdin" in options else None
    proc = subprocess.Popen([fixtures.tool, *args], env=fixtures.env, stdin=stdin or subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        if "stop" in options:
            time.sleep(float(options["stop"]))
            proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return [f"did not end within {TIMEOUT_S} s"]
    finally:
        if stdin:
            stdin.close()
    out, err = out.decode("utf-8"), err.decode("utf-8", "replace")
    problems = []
    if proc.returncode not in codes:
        problems.append(f"exit {proc.returncode}, expected {'|'.join(map(str, codes))}; "
                        f"stderr: {err.strip()}")
    schema = schemas.get(name)
    if schema is None:
        return problems + [f"no schema schemas/{name}.json"]
    try:
        values = documents(out, schema.get("x-tovra-layout", "document"))
    except ValueError as e:
        return problems + [f"{e}; stdout: {out!r}"]
    problems += vocabulary(values, schema.get("x-tovra-layout", "document"), args,
                           proc.returncode == 2)
    check = validator(schemas_dir, schema)
    for value in values:
        for error in check.iter_errors(value):
            path = "/".join(map(str, error.absolute_path))
            problems.append(f"schema: at /{path}: {error.message}")
    # For a command that runs until it is stopped (its schema says "x-tovra-stop-ends"), a
    # row that ends it with its own signal sees its ordinary end; for any other command a
    # stop is an interruption, told with an error. A schema may name exit codes that are
    # results too (diff: 1, different).
    stopped = ("stop" in options and proc.returncode == 128 + signal.SIGINT
               and schema.get("x-tovra-stop-ends", False))
    results = schema.get("x-tovra-result-codes", [0])
    if proc.returncode in results or stopped:
        if any(e is not None for v in values for e in errors_of(v)):
            problems.append("a success carries an error")
    elif not any(isinstance(e, str) and e for e in errors_of(values[-1])):
        problems.append("a failure without an error in its (last) JSON value")
    return problems


def commands_with_json(tool, env):
    """The commands whose help, or a subcommand's, lists --json: `help` over the tree."""
    found, todo = set(), [[]]
    while todo:
        path = todo.pop()
        text = subprocess.run([tool, "help", *path], env=env, capture_output=True, text=True,
                              check=True).stdout
        section = None
        for line in text.splitlines():
            if line.endswith(":") and not line.startswith(" "):
                section = line[:-1]
            elif section == "Subcommands" and line.startswith("  ") and line[2] != " ":
                sub = line.split()[0]
                if sub != "help":
                    todo.append(path + [sub])
            elif section == "Options" and line.split()[:1] == ["--json"] and path:
                found.add(path[0])
    return found


def main():
    tool, directory = sys.argv[1], pathlib.Path(sys.argv[2])
    schemas_dir = directory / "schemas"
    schemas = load_schemas(schemas_dir)
    rows, pending = parse_rows(directory / "table.txt")
    failures = 0
    # A field's change has one shape in every command that prints one.
    for name, schema in schemas.items():
        if name == "settings":
            continue
        for where in changes_refs(schema):
            print(f"FAIL: schemas/{name}.json {where}: not settings.json#/$defs/changes")
            failures += 1
    with tempfile.TemporaryDirectory(prefix="tovra-json-") as work:
        fixtures = Fixtures(tool, work)
        try:
            # Each command with --json has a failing and a succeeding row.
            for command in sorted(commands_with_json(tool, fixtures.env) - pending):
                mine = [r for r in rows if r[3][:1] == [command]]
                ran = [r for r in mine if 0 in r[2] or "stop" in r[4]]
                if not ran or not any(r[2] != [0] and "stop" not in r[4] for r in mine):
                    print(f"FAIL: '{command}' has --json but table.txt has no row of it "
                          "in success and in failure")
                    failures += 1
            for row in rows:
                problems = check_row(fixtures, schemas_dir, schemas, row)
                label = f"table.txt:{row[0]}: tovra-rf {' '.join(row[3])}"
                if problems:
                    failures += 1
                    print(f"FAIL {label}")
                    for p in problems:
                        print(f"    {p}")
                else:
                    print(f"ok   {label}")
        finally:
            fixtures.close()
    print(f"{len(rows)} rows, {len(schemas)} schemas, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
