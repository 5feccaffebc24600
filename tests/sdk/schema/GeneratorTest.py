#!/usr/bin/python3
"""Checks of the schema generator that the C++ tests of the platform's own
records cannot make: schemas it must refuse, and shapes the platform's schema
does not hold yet (records of two areas that hold lists of each other, a
record that holds a list of itself, a hand-written type, a hand-written
encoder), compiled to prove the generated headers stand on their own.

Run by CTest:  GeneratorTest.py --source-dir <repo> [--cxx g++ --cxx-flags "..."]
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import textwrap
import unittest

ARGS = None


def generate(files, extra=()):
    """Writes the YAML texts into a fresh folder and runs the generator on
    them; returns (exit code, stderr, output folder)."""
    work = tempfile.mkdtemp(prefix="schema-")
    paths = []
    for name, text in files.items():
        path = os.path.join(work, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))
        paths.append(path)
    out = os.path.join(work, "out")
    proc = subprocess.run([sys.executable, os.path.join(ARGS.source_dir, "sdk/schema/generate.py"),
                           "--out", out, *extra, *paths], capture_output=True, text=True)
    return proc.returncode, proc.stderr + proc.stdout, out


def read(out, rel):
    with open(os.path.join(out, rel), encoding="utf-8") as f:
        return f.read()


# Two areas whose records hold lists of each other, a tree of itself, a
# keyword field, nested lists and maps, a hand-written type and a
# hand-written encoder.
FIXTURE = {
    "alpha.yaml": """
        records:
          Tree:
            fields:
              - {name: label, key: label, type: String, required: true}
              - {name: children, key: children, type: "[Tree]", required: true}
              - {name: notes, key: notes, type: "[Note]"}
              - {name: attachment, key: attachment, type: FilePart}
          Holder:
            custom: [encode]
            fields:
              - {name: public, key: public, type: Bool}
              - {name: by, key: by, type: "[String: Note]"}
              - {name: grid, key: grid, type: "[[Int]]", required: true}
              - {name: nested, key: nested, type: "[String: [String: JSONValue]]"}
              - {name: tags, key: tags, type: "[String: String]"}
              - {name: levels, key: levels, type: "[Level]"}
              - {name: anything, key: anything, type: JSONValue}
          FilePart:
            hook: FilePartCoding
            sample: {filename: a.txt, data: aGk=}
        enums:
          Level: [low, "in-app", "2fa", "", {value: "low ", name: lowSpaced}, "NOT_SEEN", "SHA-256", "Accepted"]
    """,
    "beta.yaml": """
        records:
          Note:
            fields:
              - {name: text, key: text, type: String, required: true}
              - {name: trees, key: trees, type: "[Tree]"}
              - {name: level, key: level, type: Level}
    """,
}


# One operation of every kind the generator emits: no reply, text, an
# optional body, a paged walk with a Boolean query item and a name of its own,
# an event stream with a header argument, a required open-string and an
# optional Double query item, a required header, an integer path parameter, a
# POST that is not idempotent, form and multipart bodies, a list reply and a
# reply that an empty body leaves absent.
OPERATIONS = {
    "things.yaml": """
        records:
          Thing: {fields: [{name: id, key: id, type: String, required: true}]}
          ThingPage:
            fields:
              - {name: things, key: things, type: "[Thing]", required: true}
              - {name: next, key: next, type: String, required: true}
          PatchThingRequest: {fields: [{name: weight, key: weight, type: Double}]}
          UploadThingRequest:
            fields:
              - {name: photo, key: photo, type: FilePart, required: true}
              - {name: caption, key: caption, type: String}
              - {name: kind, key: kind, type: ThingKind}
              - {name: count, key: count, type: Int}
          FilePart:
            hook: FilePartCoding
            sample: {filename: a.txt, data: aGk=}
        enums:
          ThingKind: [small, large]
        groups:
          ThingsAPI: |-
            Things: the fixture's one area.
        endpoints:
          ThingsAPI:
            - {name: tileOfThing, method: GET, path: "/api/v1/things/{thingId}/tiles/{x}",
               path_types: {x: Int}, headers: [{name: If-Match, param: ifMatch, required: true}],
               returns: bytes}
            - {name: sendThing, method: POST, path: /api/v1/things/send, body: PatchThingRequest,
               idempotent: false, reply: "[Thing]"}
            - {name: uploadThing, method: POST, path: /api/v1/things/upload, body: UploadThingRequest,
               multipart: [{name: photo, field: photo}, {name: caption, field: caption}, {name: kind, field: kind}],
               reply: Thing}
            - {name: answerThing, method: POST, path: /api/v1/things/answer, body: UploadThingRequest,
               form: [{name: caption, field: caption}, {name: n, field: count}], reply: Thing,
               empty_reply: absent}
            - {name: deleteThing, method: DELETE, path: "/api/v1/things/{thingId}", returns: none}
            - name: renderThing
              method: GET
              path: "/api/v1/things/{thingId}/render"
              query: [{name: kind, type: ThingKind, required: true}, {name: scale, type: Double}]
              returns: text
            - name: patchThing
              method: PATCH
              path: "/api/v1/things/{thingId}"
              body: PatchThingRequest
              body_optional: true
              reply: Thing
            - name: listThings
              method: GET
              path: /api/v1/things
              query: [{name: cursor}, {name: include_hidden, type: Bool}]
              reply: ThingPage
              paged: {items: things, cursor: next}
              all: listAllThings
            - name: watchThings
              method: GET
              path: /api/v1/things/watch
              headers: [{name: X-Since, param: since}]
              returns: events
    """,
}


class Generates(unittest.TestCase):
    def test_fixture_generates_and_compiles(self):
        rc, err, out = generate(FIXTURE)
        self.assertEqual(rc, 0, err)
        tree = read(out, "sdk/schema/types/Tree.h")
        # Held in lists: declared before the struct, completed after it.
        self.assertIn("struct Note;", tree)
        self.assertLess(tree.index("struct Tree {"), tree.index('#include "sdk/schema/types/Note.h"'))
        self.assertIn('#include "sdk/models/FilePartCoding.h"', read(out, "sdk/schema/types/FilePart.h"))
        holder = read(out, "sdk/schema/types/Holder.h")
        self.assertIn("std::optional<bool> public_;", holder)
        self.assertIn("QList<QList<qint64>> grid;", holder)
        self.assertIn("std::optional<QMap<QString, JSONObject>> nested;", holder)
        self.assertIn("std::optional<QMap<QString, QString>> tags;", holder)
        self.assertIn("JSONValue encodeFieldsJSON(const Holder& value);", holder)
        alpha = read(out, "sdk/schema/Alpha.cpp")
        self.assertIn('{u"public", Optional, &member<&Holder::public_>', alpha)
        self.assertIn("JSONValue encodeFieldsJSON(const Holder& value)", alpha)
        self.assertNotIn("JSONValue encodeJSON(const Holder& value)", alpha)
        level = read(out, "sdk/schema/types/Level.h")
        for constant in ("low()", "inApp()", "_2fa()", "empty()", "lowSpaced()", "notSeen()", "sha256()", "accepted()"):
            self.assertIn(f"static Level {constant};", level)
        if not ARGS.cxx:
            self.skipTest("no compiler given")
        # Each type header on its own, and both area sources (which
        # instantiate the codec for every field type).
        probe = os.path.join(out, "probe.cpp")
        with open(probe, "w") as f:
            f.write('#include "sdk/schema/types/Note.h"\n'
                    "int probe(const vrax::Note &n) { return n.trees ? int(n.trees->first().children.size()) : 0; }\n")
        units = [probe, os.path.join(out, "sdk/schema/Alpha.cpp"), os.path.join(out, "sdk/schema/Beta.cpp")]
        for name in ("Tree", "Note", "Holder", "Level", "FilePart"):
            unit = os.path.join(out, f"only{name}.cpp")
            with open(unit, "w") as f:
                f.write(f'#include "sdk/schema/types/{name}.h"\n')
            units.append(unit)
        for unit in units:
            cmd = [ARGS.cxx, "-std=c++20", "-fsyntax-only", "-fPIC", "-Wall", "-Werror",
                   "-I", ARGS.source_dir, "-I", out, *shlex.split(ARGS.cxx_flags)]
            proc = subprocess.run(cmd + [unit], capture_output=True, text=True)
            self.assertEqual(proc.returncode, 0, f"{os.path.basename(unit)}:\n{proc.stderr[:4000]}")

    def test_every_kind_of_operation_compiles(self):
        rc, err, out = generate(OPERATIONS)
        self.assertEqual(rc, 0, err)
        group = read(out, "sdk/endpoints/ThingsAPI.h")
        # Only the trailing optional arguments default to empty.
        self.assertIn("Task<QString> renderThing(const QString &thingId, const ThingKind &kind, "
                      "std::optional<double> scale = std::nullopt, RequestOptions options = {}) const;", group)
        self.assertIn("AsyncStream<Thing> listAllThings(std::optional<bool> includeHidden = std::nullopt, "
                      "RequestOptions options = {}) const;", group)
        self.assertIn("EventStream watchThings(std::optional<QString> since = std::nullopt", group)
        self.assertIn("// Things: the fixture's one area.", group)
        self.assertIn("Task<QByteArray> tileOfThing(const QString &thingId, qint64 x, const QString &ifMatch, "
                      "RequestOptions options = {}) const;", group)
        self.assertIn("PendingReply<std::optional<Thing>> answerThing(", group)
        source = read(out, "sdk/schema/Things.cpp")
        # DELETE, PATCH and the two bodies built from fields; not the POST marked otherwise.
        self.assertEqual(source.count("spec.idempotent = true;"), 4)
        self.assertIn('spec.headers.insert(QStringLiteral("X-Since"), *since);', source)
        self.assertIn('spec.headers.insert(QStringLiteral("If-Match"), ifMatch);', source)
        self.assertIn("VRAXClient::pathSegment(endpoint::queryValue(x))", source)
        self.assertIn("spec.body = RequestBody::multipart(std::move(items));", source)
        self.assertIn("spec.body = RequestBody::form(std::move(items));", source)
        for bad, message in (("idempotent: true", "never true for a GET"),
                             ("form: [{name: a, field: nothing}]", "built from the body record"),
                             ("all: other", "paged variant of a paged operation")):
            broken = {"things.yaml": OPERATIONS["things.yaml"].replace(
                "path_types: {x: Int},", f"path_types: {{x: Int}}, {bad},", 1)}
            rc, err, _ = generate(broken)
            self.assertNotEqual(rc, 0, bad)
            self.assertIn(message, err)
        if not ARGS.cxx:
            self.skipTest("no compiler given")
        alone = os.path.join(out, "onlyGroup.cpp")
        with open(alone, "w") as f:
            f.write('#include "sdk/endpoints/ThingsAPI.h"\n')
        for unit in (alone, os.path.join(out, "sdk/schema/Things.cpp")):
            cmd = [ARGS.cxx, "-std=c++20", "-fsyntax-only", "-fPIC", "-Wall", "-Wextra", "-Wno-unused-parameter",
                   "-Werror", "-I", ARGS.source_dir, "-I", out, *shlex.split(ARGS.cxx_flags)]
            proc = subprocess.run(cmd + [unit], capture_output=True, text=True)
            self.assertEqual(proc.returncode, 0, f"{os.path.basename(unit)}:\n{proc.stderr[:4000]}")

    def test_listed_outputs_are_what_it_writes_and_stale_types_go(self):
        rc, err, out = generate(FIXTURE, ["--list-outputs"])
        self.assertEqual(rc, 0, err)
        rc, listed, out = generate(FIXTURE, ["--list-outputs"])
        listed = sorted(os.path.relpath(p, out) for p in listed.split())
        rc, err, out = generate(FIXTURE)
        written = sorted(os.path.relpath(os.path.join(d, f), out)
                         for d, _, fs in os.walk(out) for f in fs)
        self.assertEqual(listed, written)
        self.assertIn("sdk/schema/types/Level.h", written)

        # Run again in the same folder without one record: its header goes.
        alpha = os.path.join(os.path.dirname(out), "alpha.yaml")
        beta = os.path.join(os.path.dirname(out), "beta.yaml")
        with open(beta, "w") as f:
            f.write("records:\n  Lone:\n    fields: [{name: x, key: x, type: Int}]\n")
        with open(alpha, "w") as f:
            f.write("enums:\n  Level: [low]\n")
        proc = subprocess.run([sys.executable, os.path.join(ARGS.source_dir, "sdk/schema/generate.py"),
                               "--out", out, alpha, beta], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(out, "sdk/schema/types"))), ["Level.h", "Lone.h"])


class Refuses(unittest.TestCase):
    CASES = [
        ("a record given twice in one file", """
            records:
              A: {fields: [{name: x, key: x, type: Int}]}
              A: {fields: [{name: y, key: y, type: Int}]}
         """, "appears twice"),
        ("an open string given twice in one file", """
            enums:
              E: [a]
              E: [b]
         """, "appears twice"),
        ("a record in two files", None, "defined twice"),
        ("records that hold each other by value", """
            records:
              A: {fields: [{name: b, key: b, type: B}]}
              B: {fields: [{name: a, key: a, type: A, required: true}]}
         """, "hold each other by value"),
        ("a record that holds itself", """
            records:
              A: {fields: [{name: a, key: a, type: A}]}
         """, "hold each other by value"),
        ("an unknown type", """
            records:
              A: {fields: [{name: b, key: b, type: "[Missing]"}]}
         """, "unknown type Missing"),
        ("one key for two fields", """
            records:
              A: {fields: [{name: a, key: k, type: Int}, {name: b, key: k, type: Int}]}
         """, "appears twice"),
        ("a hand-written type with fields", """
            records:
              A: {hook: AHeader, fields: [{name: a, key: a, type: Int}]}
         """, "hand-written type has no other entries"),
        ("a hand-written type held by a record, without a sample", """
            records:
              A: {fields: [{name: a, key: a, type: H}]}
              H: {hook: HHeader}
         """, "gives a `sample` value"),
        ("a sample for a record built from its fields", """
            records:
              A: {sample: {a: 1}, fields: [{name: a, key: a, type: Int}]}
         """, "only a hand-written type gives its sample"),
        ("a custom coding that is neither encode nor decode", """
            records:
              A: {custom: [hash], fields: [{name: a, key: a, type: Int}]}
         """, "custom lists encode"),
        ("a record named like a type of the library core", """
            records:
              RequestSpec: {fields: [{name: a, key: a, type: Int}]}
         """, "library core already has a type of that name"),
        ("two values with one constant name", """
            enums:
              E: [in-app, in_app]
         """, "both map to inApp"),
        ("an operation with an unknown reply", """
            endpoints:
              ThingsAPI:
                - {name: getThing, method: GET, path: /api/v1/thing, reply: Missing}
         """, "unknown type Missing"),
        ("a paged operation without a cursor", """
            records:
              Page: {fields: [{name: items, key: items, type: "[String]"}]}
            endpoints:
              ThingsAPI:
                - {name: listThings, method: GET, path: /api/v1/things, reply: Page, paged: {items: items}}
         """, "paged needs a cursor query item"),
        ("a paged walk over a required cursor", """
            records:
              Page: {fields: [{name: items, key: items, type: "[String]"}, {name: next, key: next, type: String}]}
            endpoints:
              ThingsAPI:
                - name: listThings
                  method: GET
                  path: /api/v1/things
                  query: [{name: cursor, required: true}]
                  reply: Page
                  paged: {items: items, cursor: next}
         """, "a paged walk starts without a cursor"),
        ("an event stream with a reply type", """
            records:
              R: {fields: [{name: a, key: a, type: Int}]}
            endpoints:
              ThingsAPI:
                - {name: streamThings, method: GET, path: /api/v1/s, reply: R, returns: events}
         """, "a reply type goes with returns: decoded"),
        ("a query item named like a path parameter", """
            endpoints:
              ThingsAPI:
                - {name: getThing, method: GET, path: "/api/v1/things/{thingId}", query: [{name: thing_id}], returns: none}
         """, "two parameters are named alike"),
    ]

    def test_refused_schemas(self):
        for what, text, message in self.CASES:
            with self.subTest(what):
                if text is None:
                    files = {"one.yaml": "records:\n  A: {}\n", "two.yaml": "records:\n  A: {}\n"}
                else:
                    files = {"one.yaml": text}
                rc, err, _ = generate(files)
                self.assertNotEqual(rc, 0)
                self.assertIn(message, err)
                self.assertNotIn("Traceback", err)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--cxx", default="")
    ap.add_argument("--cxx-flags", default="")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
