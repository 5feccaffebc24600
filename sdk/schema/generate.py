#!/usr/bin/python3
"""Turns the platform schema (sdk/schema/*.yaml) into C++.

Run by CMake with Debian's /usr/bin/python3 (PyYAML):

    generate.py --out <build>/generated <schema>/*.yaml

Output, under the output folder:
* `sdk/schema/types/<Type>.h` for every record and open string: the struct
  (or class) and the declarations of its coding functions, nothing heavier.
  It includes the headers of the types it holds by value (directly or in a
  std::optional) and forward-declares those it holds in a list or a map, so
  records of different areas may refer to each other in any direction and a
  record may hold a list of itself.
* `sdk/schema/<Area>.h` for every area file `area.yaml`: includes the type
  headers of the area, for callers that use many of its types.
* `sdk/schema/<Area>.cpp`: the constant key tables and the coding functions
  of the area's records, and the constants of its open strings; one
  translation unit per area.
* `sdk/schema/catalogue/`: every type and operation reachable by name
  (Catalogue.h), with a sample value of each type built from the schema;
  for tests written as data, built into a library of its own and never into
  the client library.
A file is rewritten only when its text changes, so editing one area
recompiles only what uses it. `--list-outputs` prints the files a run
writes (CMake declares them as byproducts); type headers that no longer
belong to the schema are removed.

YAML format (one file per area of the platform)
-----------------------------------------------
records:
  RecordName:
    fields:                       # declaration order = coding order
      - {name: tenantId, key: tenant_id, type: String, required: true}
      - {name: metadata, key: metadata, type: "[String: JSONValue]"}   # optional
    fields_from: OtherRecord      # optional: copy OtherRecord's fields first,
                                  # or {record: R, first: 13, retype: {field: Type}}
                                  # (`required: true` or `false` in that mapping
                                  # sets the presence of every copied field)
    additional_properties: true   # keeps unknown members in `additionalProperties`; with
                                  # `fields: []` a record that keeps whatever members it is given
    # A record may hold a list or map of itself ([Self]) to make a tree.
    custom: [encode]              # hand-written encodeJSON and/or decodeJSON (below)
  HandWritten:
    hook: HeaderName              # the whole type is hand-written (below)
    sample: {member: value}       # its sample value (JSON) for the catalogue
enums:
  OpenStringName: [value, other_value, {value: "2x", name: twoX}]
groups:                           # what area of the platform each group speaks to
  GroupName: |-
    The platform's things: reading and changing them.
endpoints:                        # one class per group: generated/sdk/endpoints/<Group>.h
  GroupName:
    - {name: listThings, method: GET, path: "/api/v1/things/{thingId}/items",
       query: [{name: limit, type: Int}], body: Request, reply: Reply,
       paged: {items: items, cursor: cursor, has_more: hasMore}, all: listAllThings}
    - {name: streamThings, method: GET, path: "/api/v1/things/stream",
       headers: [{name: Last-Event-ID, param: lastEventId}], returns: events}
    - {name: tile, method: GET, path: "/api/v1/things/{thingId}/tiles/{x}", path_types: {x: Int},
       headers: [{name: If-Match, param: ifMatch, required: true}], returns: bytes}
    - {name: upload, method: POST, path: /api/v1/things, body: UploadRequest, reply: Thing,
       multipart: [{name: photo, field: photo}, {name: caption, field: caption}]}
    - {name: send, method: POST, path: /api/v1/things/send, body: SendRequest, reply: "[Thing]",
       idempotent: false}
    - {name: remove, method: DELETE, path: "/api/v1/things/{thingId}", reply: Removed,
       empty_reply: absent}
    # returns: decoded (default, the reply type), none, text, bytes or events
    # (an EventStream, opened when iterated).
    # Path parameters are text (or the type path_types gives: an Int written
    # in decimal, an open string as its text) and are percent-encoded as one
    # segment each; query items are optional unless `required: true` (a list
    # type, "[String]", repeats its item once per element), and so
    # are headers. Every method but GET is idempotent unless `idempotent:
    # false`. A paged operation also gets its paged variant (`all`, else
    # `<name>All`), walking pages by the named members of its reply. `form`
    # and `multipart` build the body from members of the body record (each
    # item only when present; a file member is a file part; "." is the body
    # value itself), in their order. `body_name` names the body argument.
    # `empty_reply: absent` makes the reply optional: an empty success body
    # (204) is no reply rather than a decoding failure.

Endpoint groups
---------------
A group is a plain value `struct Group { VRAXClient client; ... }` declared in
generated/sdk/endpoints/<Group>.h (declarations only), with the comment its
`groups:` entry gives; each operation's body goes into the .cpp of the area
whose YAML names it, so a group may span areas.
Operation parameters, in order: path parameters, the body (`request` when its
type ends in "Request", else the type in lowerCamel), the query values (named
after the query item in lowerCamel: "mime_prefix" -> mimePrefix;
std::optional unless required), header values, then `RequestOptions
options`. The trailing optional parameters default to empty.
An operation is a plain request builder: it fills an endpoint::Call (a body
that does not encode is kept as the call's failure, reported where the result
is awaited, and nothing is sent) and hands it to one of the shared ends in
sdk/endpoints/EndpointSupport.h. A decoded reply comes back as a
PendingReply<T> (awaited like a Task<T>, or converted to one): one coroutine
sends and decodes for every operation, through endpoint::replyType<T>(),
which is defined once per reply type in the unit of the type's area (or in
sdk/endpoints/ReplyTypes.cpp for lists, maps and the like). A coroutine per
reply type would cost about a tenth of a second of compile time each.
Nothing is sent until the result is awaited: a group may be a temporary.

Types: String, Int (qint64), Double, Bool, JSONValue, [T] (QList), [String: JSONValue]
(the ordered JSONObject), [String: T] (QMap<QString, T>), a record or an open
string of any area. A field is optional unless `required: true`; an optional
field becomes std::optional<T>. YAML keys must be unique: a record, field
entry or open string given twice is an error, not a silent replacement.

Hooks, for what the schema cannot express
-----------------------------------------
* `hook: HeaderName`: the whole type (a union, a type of sdk/core with a JSON
  form of its own) is hand-written in sdk/models/HeaderName.h (+ .cpp) as
  `vrax::<RecordName>` with, in namespace vrax:
      bool operator==(const T&, const T&);
      size_t qHash(const T&, size_t seed = 0);
      void decodeJSON(const JSONValue&, T&);   // throws DecodingError
      JSONValue encodeJSON(const T&);
  The entry has no fields; records of any area can then hold the type.
  (A generated record also gets `decodeJSON(const JSONElement&, T&)`, read
  straight from a parsed document, and `encodeJSON(JSONWriter&, const T&)`;
  a hook needs neither: the codec goes through its JSONValue forms.)
* `custom: [encode]` and/or `custom: [decode]`: the struct, equality and
  hashing are generated from the fields; the named coding functions are
  hand-written in sdk/models/<RecordName>.cpp. They can build on the table
  walk, declared for them as `encodeFieldsJSON(const R&)` and
  `decodeFieldsJSON(const JSONValue&, R&)`.

Mangling rule (the one rule for names that cannot be C++ identifiers)
--------------------------------------------------------------------
* A field or constant name that is a C++ keyword, a Qt keyword macro or a
  member the generated types already use (see RESERVED) gets a trailing
  underscore: `public` -> `public_`, `template` -> `template_`.
* A known value of an open string is a static function of its type that
  returns the value: `RunStatus::queued()`, `RunStatus::allValues()` lists
  them in order. The application compares with these rather than writing
  the words again: `status == RunStatus::awaitingApproval()`.
* A known value of an open string is named by splitting its text at every
  character that is not a letter or digit and joining the words in
  lowerCamel case: "always_allow" -> alwaysAllow, "velko.export.v1" ->
  velkoExportV1, "in-app" -> inApp; a word written wholly in capitals is
  taken in lower case first ("INVALID_BODY" -> invalidBody, "SHA-256" ->
  sha256). A name that would start with a digit
  gets a leading underscore ("2fa" -> _2fa); an empty text is `empty`.
  Then the keyword rule above applies. Two values that map to one name are
  an error; give one of them an explicit `name`.
"""

import argparse
import os
import re
import sys
from dataclasses import dataclass, field

import yaml

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast
else enum explicit export extern false float for friend goto if inline int long
mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected
public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq final override import module
""".split())
# Qt keyword macros and common C macros that would break a member of that name.
MACROS = set("signals slots emit foreach forever Q_SIGNALS Q_SLOTS linux unix errno assert "
             "stdin stdout stderr major minor NULL EOF".split())
# Names the generated open string types already use.
MEMBER_NAMES = set("rawValue allValues".split())
RESERVED = CPP_KEYWORDS | MACROS

SCALARS = {"String": "QString", "Int": "qint64", "Double": "double", "Bool": "bool",
           "JSONValue": "JSONValue"}
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
METHODS = {"GET", "POST", "PUT", "PATCH", "DELETE"}


class SchemaError(Exception):
    pass


def mangle(name, extra=()):
    if name in RESERVED or name in extra:
        return name + "_"
    return name


def constant_name(raw):
    words = [w for w in re.split(r"[^A-Za-z0-9]+", raw) if w]
    if not words:
        return "empty"
    # A word written wholly in capitals is a word, not a row of initials.
    words = [w.lower() if len(w) > 1 and w.upper() == w and any(c.isalpha() for c in w) else w for w in words]
    name = words[0][0].lower() + words[0][1:] + "".join(w[0].upper() + w[1:] for w in words[1:])
    if name[0].isdigit():
        name = "_" + name
    return mangle(name, MEMBER_NAMES)


# ---------------------------------------------------------------- types

@dataclass(frozen=True)
class Type:
    kind: str            # scalar | list | map | named | optional (an operation's reply only)
    name: str = ""       # scalar name or named type
    inner: "Type" = None

    def cpp(self):
        if self.kind == "scalar":
            return SCALARS[self.name]
        if self.kind == "list":
            return f"QList<{self.inner.cpp()}>"
        if self.kind == "map":
            if self.inner.kind == "scalar" and self.inner.name == "JSONValue":
                return "JSONObject"
            return f"QMap<QString, {self.inner.cpp()}>"
        if self.kind == "optional":
            return f"std::optional<{self.inner.cpp()}>"
        return self.name

    def named(self):
        if self.kind == "named":
            return {self.name}
        return self.inner.named() if self.inner else set()

    def by_value(self):
        """Named types held directly or in an optional: they must be complete
        where the holder is defined. A list or a map holds its elements
        indirectly (QList and QMap accept an incomplete element type)."""
        return {self.name} if self.kind == "named" else set()

    def uses_json(self):
        if self.kind == "scalar":
            return self.name == "JSONValue"
        if self.kind == "map":
            return True if self.inner.kind == "scalar" and self.inner.name == "JSONValue" else self.inner.uses_json()
        if self.kind == "list":
            return self.inner.uses_json()
        return False

    def uses(self, kind):
        if self.kind == kind:
            return True
        return self.inner.uses(kind) if self.inner else False


def parse_type(text, where):
    if not isinstance(text, str):
        raise SchemaError(f"{where}: type must be text, got {text!r}")
    t = text.strip()
    if t.startswith("[") and t.endswith("]"):
        body = t[1:-1].strip()
        m = re.match(r"^String\s*:\s*(.+)$", body)
        if m:
            return Type("map", inner=parse_type(m.group(1), where))
        return Type("list", inner=parse_type(body, where))
    if t in SCALARS:
        return Type("scalar", t)
    if IDENT.match(t):
        return Type("named", t)
    raise SchemaError(f"{where}: cannot read type {text!r}")


# ---------------------------------------------------------------- model

@dataclass
class Field:
    name: str
    key: str
    type: Type
    required: bool

    @property
    def member(self):
        return mangle(self.name)

    def cpp(self):
        t = self.type.cpp()
        return t if self.required else f"std::optional<{t}>"


@dataclass
class Record:
    name: str
    area: str
    fields: list = field(default_factory=list)
    additional: bool = False
    hook: str = ""
    custom: tuple = ()
    fields_from: object = None
    raw_fields: list = field(default_factory=list)
    sample: object = None  # a hand-written type's sample value (JSON), for the catalogue


@dataclass
class OpenStringType:
    name: str
    area: str
    values: list  # (raw, constant)


@dataclass
class QueryItem:
    name: str
    type: Type
    required: bool


@dataclass
class Operation:
    group: str
    name: str
    method: str
    path: list          # literal text and ("param", name)
    query: list
    body: Type = None
    body_optional: bool = False
    reply: Type = None  # None: no reply type
    returns: str = "decoded"
    paged: dict = None
    headers: list = field(default_factory=list)  # (header name, parameter name, required)
    idempotent: bool = False
    area: str = ""
    all_name: str = ""  # the paged variant's name
    path_types: dict = field(default_factory=dict)  # path parameter -> Type (text when absent)
    body_kind: str = "json"  # json | form | multipart
    body_fields: list = field(default_factory=list)  # form or multipart: (name, field member or ".")
    body_name: str = ""  # the body argument's name, when not the rule's


@dataclass
class Area:
    stem: str
    name: str
    source: str
    records: list = field(default_factory=list)
    enums: list = field(default_factory=list)
    operations: list = field(default_factory=list)
    group_docs: dict = field(default_factory=dict)


def area_name(stem):
    return "".join(w[:1].upper() + w[1:] for w in re.split(r"[^A-Za-z0-9]+", stem) if w)


class UniqueKeyLoader(yaml.SafeLoader):
    """A YAML loader that refuses a key given twice in one mapping: plain YAML
    keeps the last one silently, which would drop a record or an enum that
    two edits of the same file both added."""

    def construct_mapping(self, node, deep=False):
        seen = set()
        for key_node, _ in node.value:
            key = self.construct_object(key_node, deep=deep)
            if key in seen:
                raise SchemaError(f"line {key_node.start_mark.line + 1}: {key!r} appears twice in one mapping")
            seen.add(key)
        return super().construct_mapping(node, deep=deep)


def need_str(value, where):
    if not isinstance(value, str):
        raise SchemaError(f"{where}: expected text, got {value!r} (quote it in the YAML)")
    return value


def load(paths):
    areas = []
    records, enums = {}, {}
    operations = set()
    for path in paths:
        stem = os.path.splitext(os.path.basename(path))[0]
        with open(path, encoding="utf-8") as f:
            try:
                doc = yaml.load(f, Loader=UniqueKeyLoader) or {}
            except SchemaError as e:
                raise SchemaError(f"{path}: {e}") from None
        area = Area(stem, area_name(stem), os.path.basename(path))
        unknown = set(doc) - {"records", "enums", "endpoints", "groups"}
        if unknown:
            raise SchemaError(f"{path}: unknown sections {sorted(unknown)}")
        for rname, body in (doc.get("records") or {}).items():
            where = f"{path}: {rname}"
            if rname in records or rname in enums:
                raise SchemaError(f"{where}: defined twice")
            body = body or {}
            extra = set(body) - {"fields", "fields_from", "additional_properties", "hook", "custom", "sample"}
            if extra:
                raise SchemaError(f"{where}: unknown entries {sorted(extra)}")
            hook = body.get("hook") or ""
            if hook and (not isinstance(hook, str) or not IDENT.match(hook)):
                raise SchemaError(f"{where}: hook names a header in sdk/models, got {hook!r}")
            if hook and set(body) - {"hook", "sample"}:
                raise SchemaError(f"{where}: a hand-written type has no other entries but its sample; its "
                                  f"fields live in sdk/models/{hook}.h")
            if "sample" in body and not hook:
                raise SchemaError(f"{where}: only a hand-written type gives its sample; the others are built "
                                  f"from their fields")
            custom = body.get("custom") or []
            if not isinstance(custom, list) or set(custom) - {"encode", "decode"} or len(set(custom)) != len(custom):
                raise SchemaError(f"{where}: custom lists encode and/or decode, got {custom!r}")
            rec = Record(rname, area.name, additional=bool(body.get("additional_properties")),
                         hook=hook, custom=tuple(c for c in ("encode", "decode") if c in custom),
                         fields_from=body.get("fields_from"), raw_fields=body.get("fields") or [],
                         sample=body.get("sample"))
            records[rname] = rec
            area.records.append(rec)
        for ename, values in (doc.get("enums") or {}).items():
            where = f"{path}: {ename}"
            if ename in records or ename in enums:
                raise SchemaError(f"{where}: defined twice")
            vals, seen = [], {}
            for v in values or []:
                if isinstance(v, dict):
                    raw = need_str(v.get("value"), where)
                    const = mangle(need_str(v.get("name"), where), MEMBER_NAMES)
                else:
                    raw = need_str(v, where)
                    const = constant_name(raw)
                if const in seen:
                    raise SchemaError(f"{where}: {raw!r} and {seen[const]!r} both map to {const}")
                seen[const] = raw
                vals.append((raw, const))
            e = OpenStringType(ename, area.name, vals)
            enums[ename] = e
            area.enums.append(e)
        for group, text in (doc.get("groups") or {}).items():
            area.group_docs[group] = need_str(text, f"{path}: groups: {group}")
        for group, ops in (doc.get("endpoints") or {}).items():
            for op in ops or []:
                parsed = parse_operation(group, op, f"{path}: {group}", area.name)
                for name in filter(None, (parsed.name, parsed.all_name)):
                    if (group, name) in operations:
                        raise SchemaError(f"{path}: {group}.{name} defined twice")
                    operations.add((group, name))
                area.operations.append(parsed)
        areas.append(area)
    resolve(records, enums, areas)
    return areas, records, enums


def parse_field(raw, where):
    if not isinstance(raw, dict):
        raise SchemaError(f"{where}: a field must be a mapping")
    extra = set(raw) - {"name", "key", "type", "required"}
    if extra:
        raise SchemaError(f"{where}: unknown field entries {sorted(extra)}")
    name = need_str(raw.get("name"), where)
    key = need_str(raw.get("key"), f"{where}.{name}")
    if not IDENT.match(name):
        raise SchemaError(f"{where}: field name {name!r} is not an identifier")
    req = raw.get("required", False)
    if not isinstance(req, bool):
        raise SchemaError(f"{where}.{name}: required must be true or false")
    return Field(name, key, parse_type(raw.get("type"), f"{where}.{name}"), req)


def core_type_names():
    """Types the hand-written library declares in namespace vrax (sdk/core):
    a platform type of the same name would clash with one of them wherever
    both are seen, so only a hand-written hook may take such a name."""
    core = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "core")
    names = set()
    for folder, _, files in os.walk(core):
        for name in files:
            if name.endswith(".h"):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    names |= set(re.findall(r"^(?:class|struct) ([A-Z]\w*)\b(?![^{;]*;)", f.read(), re.M))
    return names


def resolve(records, enums, areas):
    done = {}

    def fields_of(rec, stack=()):
        if rec.name in done:
            return done[rec.name]
        if rec.name in stack:
            raise SchemaError(f"{rec.name}: fields_from loops through {' -> '.join(stack)}")
        out = []
        src = rec.fields_from
        if src:
            if isinstance(src, str):
                src = {"record": src}
            base = records.get(src.get("record"))
            if not base:
                raise SchemaError(f"{rec.name}: fields_from names unknown record {src.get('record')!r}")
            copied = list(fields_of(base, stack + (rec.name,)))
            if "first" in src:
                copied = copied[: int(src["first"])]
            retype = src.get("retype") or {}
            byname = {f.name: f for f in copied}
            for fname, t in retype.items():
                if fname not in byname:
                    raise SchemaError(f"{rec.name}: retype names unknown field {fname!r}")
            presence = src.get("required")
            if presence is not None and not isinstance(presence, bool):
                raise SchemaError(f"{rec.name}: fields_from required must be true or false")
            out = [Field(f.name, f.key, parse_type(retype[f.name], rec.name) if f.name in retype else f.type,
                         f.required if presence is None else presence) for f in copied]
        out += [parse_field(f, rec.name) for f in rec.raw_fields]
        names, keys = set(), set()
        for f in out:
            if f.name in names or f.key in keys:
                raise SchemaError(f"{rec.name}: field {f.name!r} / key {f.key!r} appears twice")
            names.add(f.name)
            keys.add(f.key)
        if rec.additional and "additionalProperties" in names:
            raise SchemaError(f"{rec.name}: additionalProperties is declared by the flag, not as a field")
        done[rec.name] = out
        return out

    core = core_type_names()
    for name in sorted(set(records) | set(enums)):
        if name in core and not (name in records and records[name].hook):
            raise SchemaError(f"{name}: the library core already has a type of that name; "
                              f"name the platform type apart, or make it a hand-written hook")
    for rec in records.values():
        rec.fields = fields_of(rec)
        for f in rec.fields:
            for n in f.type.named():
                if n not in records and n not in enums:
                    raise SchemaError(f"{rec.name}.{f.name}: unknown type {n}")
    for area in areas:
        for op in area.operations:
            if op.body_kind != "json" and any(member != "." for _, member in op.body_fields):
                rec = records.get(op.body.name) if op.body.kind == "named" else None
                if not rec or rec.hook:
                    raise SchemaError(f"{op.group}.{op.name}: a {op.body_kind} body is built from a generated record")
                members = {f.name for f in rec.fields}
                for _, member in op.body_fields:
                    if member != "." and member not in members:
                        raise SchemaError(f"{op.group}.{op.name}: {op.body_kind} names unknown field {member!r}")
            for t in [op.body, op.reply] + [q.type for q in op.query] + list(op.path_types.values()):
                for n in (t.named() if t else ()):
                    if n not in records and n not in enums:
                        raise SchemaError(f"{op.group}.{op.name}: unknown type {n}")
            if op.paged:
                rep = records.get(op.reply.name) if op.reply and op.reply.kind == "named" else None
                if not rep:
                    raise SchemaError(f"{op.group}.{op.name}: a paged operation needs a record reply")
                names = {f.name: f for f in rep.fields}
                for role in ("items", "cursor", "has_more"):
                    fn = op.paged.get(role)
                    if fn is not None and fn not in names:
                        raise SchemaError(f"{op.group}.{op.name}: paged {role} names unknown field {fn!r}")
                if "items" not in op.paged or names[op.paged["items"]].type.kind != "list":
                    raise SchemaError(f"{op.group}.{op.name}: paged needs an items list")
                cursor = [q for q in op.query if q.name == "cursor"]
                if not cursor:
                    raise SchemaError(f"{op.group}.{op.name}: paged needs a cursor query item")
                if cursor[0].required or cursor[0].type != Type("scalar", "String"):
                    raise SchemaError(f"{op.group}.{op.name}: a paged walk starts without a cursor: "
                                      "it must be optional text")
                for role, kind in (("cursor", "String"), ("has_more", "Bool")):
                    fn = op.paged.get(role)
                    if fn is not None and names[fn].type != Type("scalar", kind):
                        raise SchemaError(f"{op.group}.{op.name}: paged {role} must be a {kind} field")


def parse_operation(group, raw, where, area):
    where = f"{where}.{raw.get('name')}"
    extra = set(raw) - {"name", "method", "path", "query", "body", "body_optional", "reply",
                      "returns", "paged", "all", "headers", "idempotent", "path_types", "form", "multipart",
                      "empty_reply", "body_name"}
    if extra:
        raise SchemaError(f"{where}: unknown entries {sorted(extra)}")
    method = need_str(raw.get("method"), where).upper()
    if method not in METHODS:
        raise SchemaError(f"{where}: unknown method {method}")
    path_text = need_str(raw.get("path"), where)
    if not path_text.startswith("/"):
        raise SchemaError(f"{where}: path must start with /")
    path, pos = [], 0
    for m in re.finditer(r"\{([A-Za-z_][A-Za-z0-9_]*)\}", path_text):
        if m.start() > pos:
            path.append(path_text[pos:m.start()])
        path.append(("param", m.group(1)))
        pos = m.end()
    if pos < len(path_text):
        path.append(path_text[pos:])
    if "{" in "".join(p for p in path if isinstance(p, str)):
        raise SchemaError(f"{where}: malformed path parameter in {path_text!r}")
    params = [p[1] for p in path if not isinstance(p, str)]
    if len(params) != len(set(params)):
        raise SchemaError(f"{where}: a path parameter appears twice in {path_text!r}")
    query = []
    for q in raw.get("query") or []:
        query.append(QueryItem(need_str(q.get("name"), where), parse_type(q.get("type", "String"), where),
                               bool(q.get("required", False))))
    body = parse_type(raw["body"], where) if raw.get("body") else None
    reply = parse_type(raw["reply"], where) if raw.get("reply") else None
    returns = raw.get("returns", "decoded")
    if returns not in ("decoded", "none", "text", "bytes", "events"):
        raise SchemaError(f"{where}: returns must be decoded, none, text, bytes or events")
    headers = []
    for h in raw.get("headers") or []:
        if not isinstance(h, dict) or set(h) - {"name", "param", "required"}:
            raise SchemaError(f"{where}: a header is {{name: Header-Name, param: parameterName, required: bool}}")
        pname = need_str(h.get("param"), where)
        if not IDENT.match(pname):
            raise SchemaError(f"{where}: header parameter {pname!r} is not an identifier")
        headers.append((need_str(h.get("name"), where), pname, bool(h.get("required", False))))
    path_types = {}
    for pname, ptype in (raw.get("path_types") or {}).items():
        if pname not in [p[1] for p in path if not isinstance(p, str)]:
            raise SchemaError(f"{where}: path_types names {pname!r}, which is no path parameter")
        path_types[pname] = parse_type(ptype, where)
    body_kind, body_fields = "json", []
    for kind in ("form", "multipart"):
        if raw.get(kind) is not None:
            if body_kind != "json":
                raise SchemaError(f"{where}: a body is a form or a multipart body, not both")
            body_kind = kind
            for item in raw.get(kind):
                if not isinstance(item, dict) or set(item) != {"name", "field"}:
                    raise SchemaError(f"{where}: a {kind} item is {{name: wire-name, field: member}}")
                body_fields.append((need_str(item["name"], where), need_str(item["field"], where)))
    if body_kind != "json" and not raw.get("body"):
        raise SchemaError(f"{where}: a {body_kind} body is built from the body record")
    if raw.get("paged") and returns != "decoded":
        raise SchemaError(f"{where}: a paged operation decodes its reply")
    if (returns == "decoded") != (reply is not None):
        raise SchemaError(f"{where}: a reply type goes with returns: decoded, and only with it")
    empty = raw.get("empty_reply")
    if empty is not None:
        if empty != "absent" or reply is None or raw.get("paged"):
            raise SchemaError(f"{where}: empty_reply: absent makes a decoded reply optional")
        reply = Type("optional", inner=reply)
    if returns == "events" and body is not None:
        raise SchemaError(f"{where}: an event stream sends no body")
    idempotent = raw.get("idempotent", method != "GET")
    if not isinstance(idempotent, bool) or (idempotent and method == "GET"):
        raise SchemaError(f"{where}: idempotent is true or false, and never true for a GET")
    all_name = raw.get("all") or ""
    if all_name and not raw.get("paged"):
        raise SchemaError(f"{where}: `all` names the paged variant of a paged operation")
    name = mangle(need_str(raw.get("name"), where))
    op = Operation(group, name, method, path, query, body,
                   bool(raw.get("body_optional")), reply, returns, raw.get("paged"),
                   idempotent=idempotent, area=area, headers=headers,
                   all_name=(all_name or name + "All") if raw.get("paged") else "",
                   path_types=path_types, body_kind=body_kind, body_fields=body_fields,
                   body_name=raw.get("body_name") or "")
    if op.body_name and (not IDENT.match(op.body_name) or body is None):
        raise SchemaError(f"{where}: body_name names the body argument")
    if not IDENT.match(op.name) or (op.all_name and not IDENT.match(op.all_name)):
        raise SchemaError(f"{where}: operation name is not an identifier")
    names = [p for p, _, _ in op_params(op)]
    if len(names) != len(set(names)):
        raise SchemaError(f"{where}: two parameters are named alike: {names}")
    return op


# ---------------------------------------------------------------- emission

def cpp_string(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append("\\" + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.append("\\u%04X" % ord(ch) if ord(ch) < 0x10000 else "\\U%08X" % ord(ch))
    return '"' + "".join(out) + '"'


def check_by_value_cycles(records):
    """A record cannot hold itself by value, directly or through others: it
    would have no size. Holding through a list or a map is fine."""
    state = {}

    def visit(r, stack):
        s = state.get(r.name)
        if s == 2:
            return
        if s == 1:
            raise SchemaError(f"records hold each other by value: {' -> '.join(stack + [r.name])} "
                              f"(hold one of them in a list, or make the schema say otherwise)")
        state[r.name] = 1
        for f in r.fields:
            for n in sorted(f.type.by_value()):
                if n in records:
                    visit(records[n], stack + [r.name])
        state[r.name] = 2

    for r in records.values():
        visit(r, [])


HEADER_NOTE = "// Generated from sdk/schema/{source} by sdk/schema/generate.py. Do not edit."


def type_header_path(name):
    return f"sdk/schema/types/{name}.h"


def emit_enum_header(e, area):
    L = [HEADER_NOTE.format(source=area.source), "#pragma once", "",
         '#include "sdk/core/OpenString.h"', "",
         "#include <QtCore/QList>", "",
         "namespace vrax {", "",
         f"class {e.name} : public OpenString<{e.name}> {{",
         "public:",
         f"    using OpenString<{e.name}>::OpenString;"]
    for raw, const in e.values:
        L.append(f"    static {e.name} {const}();  // {cpp_string(raw)}")
    L.append(f"    static const QList<{e.name}>& allValues();")
    L += ["};", "", "} // namespace vrax"]
    return "\n".join(L) + "\n"


def emit_record_header(r, area, records, enums):
    if r.hook:
        return "\n".join([HEADER_NOTE.format(source=area.source), "#pragma once", "",
                          f"// {r.name} is hand-written.",
                          f'#include "sdk/models/{r.hook}.h"']) + "\n"
    uses_json = r.additional or any(f.type.uses_json() for f in r.fields)
    uses_map = any("QMap<" in f.cpp() for f in r.fields)
    by_value, indirect = set(), set()
    for f in r.fields:
        by_value |= f.type.by_value()
        indirect |= f.type.named()
    indirect -= by_value
    # Hand-written types are included whole: their header says what they are.
    by_value |= {n for n in indirect if n in records and records[n].hook}
    indirect -= by_value
    indirect.discard(r.name)
    L = [HEADER_NOTE.format(source=area.source), "#pragma once", ""]
    L += ["#include <QtCore/QList>", "#include <QtCore/QString>"]
    if uses_map:
        L.append("#include <QtCore/QMap>")
    L += ["", "#include <cstddef>", "#include <optional>", ""]
    if uses_json:
        L.append('#include "sdk/core/JSONValue.h"')
    for n in sorted(by_value):
        L.append(f'#include "{type_header_path(n)}"')
    L += ["", "namespace vrax {", ""]
    if not uses_json:
        L.append("class JSONValue;")
    L.append("class JSONElement;")
    L.append("class JSONWriter;")
    for n in sorted(indirect):
        L.append(f"struct {n};" if n in records else f"class {n};")
    L.append("")
    L.append(f"struct {r.name} {{")
    for f in r.fields:
        L.append(f"    {f.cpp()} {f.member};")
    if r.additional:
        L.append("    JSONObject additionalProperties;")
    L.append("};")
    L.append("")
    L.append(f"bool operator==(const {r.name}& a, const {r.name}& b);")
    L.append(f"size_t qHash(const {r.name}& value, size_t seed = 0);")
    L.append(f"void decodeJSON(const JSONValue& json, {r.name}& out);")
    L.append(f"JSONValue encodeJSON(const {r.name}& value);")
    # Reading from a parsed document and writing text straight from the
    # record; a hand-written coding function has only the JSONValue form.
    if "decode" not in r.custom:
        L.append(f"void decodeJSON(const JSONElement& json, {r.name}& out);")
    if "encode" not in r.custom:
        L.append(f"void encodeJSON(JSONWriter& out, const {r.name}& value);")
    if "encode" in r.custom:
        L.append(f"// encodeJSON is hand-written in sdk/models/{r.name}.cpp; the walk over the fields:")
        L.append(f"JSONValue encodeFieldsJSON(const {r.name}& value);")
    if "decode" in r.custom:
        L.append(f"// decodeJSON is hand-written in sdk/models/{r.name}.cpp; the walk over the fields:")
        L.append(f"void decodeFieldsJSON(const JSONValue& json, {r.name}& out);")
    L += ["", "} // namespace vrax"]
    if indirect:
        # Complete the types held in lists and maps for whoever uses this
        # record (its destructor needs them). Included after the struct, so
        # two records may hold lists of each other.
        L.append("")
        for n in sorted(indirect):
            L.append(f'#include "{type_header_path(n)}"')
    return "\n".join(L) + "\n"


def emit_area_header(area):
    L = [HEADER_NOTE.format(source=area.source), "#pragma once", ""]
    for e in area.enums:
        L.append(f'#include "{type_header_path(e.name)}"')
    for r in area.records:
        L.append(f'#include "{type_header_path(r.name)}"')
    return "\n".join(L) + "\n"


def emit_source(area, records, enums, homed_replies=()):
    held = set()
    for r in area.records:
        for f in r.fields:
            held |= f.type.named()
    own = {r.name for r in area.records} | {e.name for e in area.enums}
    L = [HEADER_NOTE.format(source=area.source),
         f'#include "sdk/schema/{area.name}.h"', ""]
    for n in sorted(held - own):
        L.append(f'#include "{type_header_path(n)}"')
    L += ['#include "sdk/core/RecordTable.h"', "",
          "namespace vrax {", ""]
    for e in area.enums:
        for raw, const in e.values:
            L.append(f"{e.name} {e.name}::{const}() {{ return {e.name}(QStringLiteral({cpp_string(raw)})); }}")
        items = ", ".join(f"{const}()" for _, const in e.values)
        L.append(f"const QList<{e.name}>& {e.name}::allValues()")
        L.append("{")
        L.append(f"    static const QList<{e.name}> values{{{items}}};")
        L.append("    return values;")
        L.append("}")
        L.append("")
    generated = [r for r in area.records if not r.hook]
    L.append("namespace {")
    L.append("using namespace codec;")
    for r in generated:
        L.append("")
        extra = f"&additional<&{r.name}::additionalProperties>" if r.additional else "nullptr"
        if not r.fields:
            # A record that only keeps the members it is given.
            L.append(f"constexpr RecordSpec k{r.name}{{\"{r.name}\", nullptr, 0, {extra}}};")
            continue
        L.append(f"constexpr FieldSpec k{r.name}Fields[] = {{")
        for f in r.fields:
            req = "Required" if f.required else "Optional"
            L.append(f"    {{u{cpp_string(f.key)}, {req}, &member<&{r.name}::{f.member}>, &Codec<{f.cpp()}>::value}},")
        L.append("};")
        L.append(f"constexpr RecordSpec k{r.name}{{\"{r.name}\", k{r.name}Fields, std::size(k{r.name}Fields), "
                 f"{extra}}};")
    L.append("} // namespace")
    L.append("")
    for r in generated:
        n = r.name
        L.append(f"bool operator==(const {n}& a, const {n}& b) {{ return equalRecords(&a, &b, k{n}); }}")
        L.append(f"size_t qHash(const {n}& value, size_t seed) {{ return hashRecord(&value, k{n}, seed); }}")
        decode = "decodeFieldsJSON" if "decode" in r.custom else "decodeJSON"
        encode = "encodeFieldsJSON" if "encode" in r.custom else "encodeJSON"
        L.append(f"void {decode}(const JSONValue& json, {n}& out) {{ decodeRecord(json, &out, k{n}); }}")
        L.append(f"JSONValue {encode}(const {n}& value) {{ return encodeRecord(&value, k{n}); }}")
        if "decode" not in r.custom:
            L.append(f"void decodeJSON(const JSONElement& json, {n}& out) {{ decodeRecord(json, &out, k{n}); }}")
        if "encode" not in r.custom:
            L.append(f"void encodeJSON(JSONWriter& out, const {n}& value) {{ writeRecord(out, &value, k{n}); }}")
    L.append("")
    L.append("} // namespace vrax")
    L += emit_area_operations(area, records, homed_replies)
    return "\n".join(L) + "\n"


def outputs(areas, records, enums):
    """Every file a run writes, relative to the output folder, with its text."""
    out = {}
    homes = {}
    for cpp, t in reply_types([op for a in areas for op in a.operations]).items():
        homes.setdefault(reply_type_home(t, records, enums), {})[cpp] = t
    for a in areas:
        for e in a.enums:
            out[type_header_path(e.name)] = emit_enum_header(e, a)
        for r in a.records:
            out[type_header_path(r.name)] = emit_record_header(r, a, records, enums)
        out[f"sdk/schema/{a.name}.h"] = emit_area_header(a)
        out[f"sdk/schema/{a.name}.cpp"] = emit_source(a, records, enums, homes.get(a.name, {}))
    docs = group_docs(areas)
    for group, ops in sorted(groups_of(areas).items()):
        if group not in docs:
            raise SchemaError(f"{group}: a group says what area of the platform it speaks to "
                              f"(its entry under `groups:`)")
        out[f"sdk/endpoints/{group}.h"] = emit_group_header(group, ops, records, enums, docs[group])
    for group in docs:
        if group not in groups_of(areas):
            raise SchemaError(f"{group}: described under `groups:` but has no operation")
    out["sdk/endpoints/ReplyTypes.cpp"] = emit_shared_reply_types(areas, records, enums)
    out[f"{CATALOGUE}/Catalogue.h"] = CATALOGUE_HEADER
    out[f"{CATALOGUE}/Invoke.h"] = CATALOGUE_INVOKE_HEADER
    out[f"{CATALOGUE}/Catalogue.cpp"] = emit_catalogue_index(areas)
    for a in areas:
        out[f"{CATALOGUE}/{a.name}.cpp"] = emit_catalogue_area(a, records, enums)
    return out


# ---------------------------------------------------------------- endpoint groups

def lower_camel(text):
    words = [w for w in re.split(r"[^A-Za-z0-9]+", text) if w]
    name = words[0][0].lower() + words[0][1:] + "".join(w[0].upper() + w[1:] for w in words[1:])
    if name[0].isdigit():
        name = "_" + name
    return mangle(name, {"options", "client", "spec"})


def body_param(op):
    if op.body_name:
        return mangle(op.body_name, {"options", "client", "spec"})
    t = op.body
    if t.kind == "named" and t.name.endswith("Request"):
        return "request"
    return lower_camel(t.cpp() if t.kind == "named" else "body")


def query_cpp(q):
    return q.type.cpp()


def op_params(op, skip_cursor=False):
    """(name, C++ parameter type, optional) in the order of the operation's arguments."""
    out = []
    for p in op.path:
        if not isinstance(p, str):
            t = op.path_types.get(p[1])
            out.append((p[1], f"const {t.cpp()} &" if t and t.kind == "named" else t.cpp() if t else "const QString &",
                        False))
    if op.body is not None:
        t = op.body.cpp()
        out.append((body_param(op), f"const std::optional<{t}> &" if op.body_optional else f"const {t} &",
                    op.body_optional))
    for q in op.query:
        if skip_cursor and q.name == "cursor":
            continue
        t = query_cpp(q)
        if q.required:
            out.append((lower_camel(q.name), f"const {t} &" if t == "QString" or q.type.kind in ("named", "list") else t,
                        False))
        else:
            out.append((lower_camel(q.name), f"std::optional<{t}>", True))
    for _, pname, required in op.headers:
        out.append((pname, "const QString &", False) if required else (pname, "std::optional<QString>", True))
    return out


def result_cpp(op):
    if op.returns == "decoded":
        return f"PendingReply<{op.reply.cpp()}>"
    return {"none": "Task<void>", "text": "Task<QString>", "bytes": "Task<QByteArray>",
            "events": "EventStream"}[op.returns]


def paged_item(op, records):
    rep = records[op.reply.name]
    items = next(f for f in rep.fields if f.name == op.paged["items"])
    return items, items.type.inner.cpp()


def signature(params, declaration):
    """Parameter list; in a declaration the trailing optional ones default to empty."""
    def decl(t, n):
        return f"{t}{n}" if t.endswith("&") else f"{t} {n}"

    if not declaration:
        return ", ".join([decl(t, n) for n, t, _ in params] + ["RequestOptions options"])
    i = len(params) - 1
    while i >= 0 and params[i][2]:
        i -= 1
    parts = [decl(t, n) + (" = std::nullopt" if k > i else "") for k, (n, t, _) in enumerate(params)]
    return ", ".join(parts + ["RequestOptions options = {}"])


def route_text(op):
    return "".join(p if isinstance(p, str) else "{" + p[1] + "}" for p in op.path)


def group_docs(areas):
    docs = {}
    for a in areas:
        for group, text in a.group_docs.items():
            if group in docs:
                raise SchemaError(f"{a.source}: {group} is described twice")
            docs[group] = text
    return docs


def groups_of(areas):
    groups = {}
    for a in areas:
        for op in a.operations:
            groups.setdefault(op.group, []).append(op)
    return groups


def reply_types(ops):
    """The decoded reply types of `ops`, by their C++ spelling."""
    return {op.reply.cpp(): op.reply for op in ops if op.returns == "decoded"}


def reply_type_home(t, records, enums):
    """The area whose unit defines endpoint::replyType<T>() for a reply type:
    a generated record's or open string's own area (its code is compiled
    there already), or "" for the shared unit of the other replies."""
    if t.kind == "named":
        if t.name in enums:
            return enums[t.name].area
        if not records[t.name].hook:
            return records[t.name].area
    return ""


def emit_reply_type_definitions(types):
    L = ["namespace vrax::endpoint {", ""]
    for cpp in sorted(types):
        L.append(f"template <>")
        L.append(f"const ReplyType &replyType<{cpp}>()")
        L.append("{")
        L.append(f"    return replyTypeOf<{cpp}>;")
        L.append("}")
    L += ["", "} // namespace vrax::endpoint"]
    return L


def emit_shared_reply_types(areas, records, enums):
    ops = [op for a in areas for op in a.operations]
    shared = {cpp: t for cpp, t in reply_types(ops).items() if not reply_type_home(t, records, enums)}
    named = set()
    for t in shared.values():
        named |= t.named()
    L = ["// Generated from sdk/schema/*.yaml by sdk/schema/generate.py. Do not edit.",
         "// The reply types of operations that are no generated record or open string.",
         '#include "sdk/endpoints/ReplySlots.h"', ""]
    for n in sorted(named):
        L.append(f'#include "{type_header_path(n)}"')
    L += ["", "#include <QtCore/QList>", "#include <QtCore/QMap>", "", "#include <optional>", ""]
    L += emit_reply_type_definitions(shared)
    return "\n".join(L) + "\n"


def emit_group_header(group, ops, records, enums, doc):
    types = set()
    for op in ops:
        for t in [op.body, op.reply] + [q.type for q in op.query] + list(op.path_types.values()):
            types |= t.named() if t else set()
        if op.paged:
            types |= paged_item(op, records)[0].type.named()
    paged = any(op.paged for op in ops)
    L = [f"// Generated from sdk/schema/*.yaml by sdk/schema/generate.py. Do not edit.",
         "#pragma once", "",
         '#include "sdk/core/RequestSpec.h"',
         '#include "sdk/core/VRAXClient.h"',
         '#include "sdk/core/async/Task.h"',
         '#include "sdk/endpoints/PendingReply.h"']
    if paged:
        L.append('#include "sdk/core/async/AsyncStream.h"')
    for n in sorted(types):
        L.append(f'#include "{type_header_path(n)}"')
    L += ["", "#include <QtCore/QByteArray>", "#include <QtCore/QList>", "#include <QtCore/QMap>",
          "#include <QtCore/QString>", "", "#include <optional>", "",
          "namespace vrax {", ""]
    replies = reply_types(ops)
    if replies:
        L.append("namespace endpoint {")
        for cpp in sorted(replies):
            L.append(f"template <>")
            L.append(f"const ReplyType &replyType<{cpp}>();")
        L += ["} // namespace endpoint", ""]
    L += [f"// {line}" if line else "//" for line in doc.strip().splitlines()]
    L += ["// A plain value: make one from a client whenever needed; every call builds its",
          "// own request, and nothing is sent before its result is awaited.",
          f"struct {group}", "{", "    VRAXClient client;", ""]
    for op in ops:
        params = op_params(op)
        L.append(f"    {result_cpp(op)} {op.name}({signature(params, True)}) const;")
        if op.paged:
            _, item = paged_item(op, records)
            L.append(f"    AsyncStream<{item}> {op.all_name}({signature(op_params(op, True), True)}) const;")
    L += ["};", "", "} // namespace vrax"]
    return "\n".join(L) + "\n"


def emit_body(op, L):
    b = body_param(op)
    value = f"(*{b})" if op.body_optional else b
    ind = "    "
    if op.body_optional:
        L.append(f"    if ({b}) {{")
        ind = "        "
    if op.body_kind == "json":
        L.append(f"{ind}try {{")
        L.append(f"{ind}    spec.body = client.encode({value});")
        L.append(f"{ind}}} catch (const VRAXError &) {{")
        L.append(f"{ind}    call.failure = std::current_exception();")
        L.append(f"{ind}}}")
    else:
        kind = "QPair<QString, QString>" if op.body_kind == "form" else "MultipartPart"
        L.append(f"{ind}QList<{kind}> items;")
        rec_fields = {f.name: f for f in op.body_record.fields} if op.body_record else {}
        for wire, member in op.body_fields:
            f = rec_fields.get(member) or Field(".", "", op.body, True)
            access = value if member == "." else f"{value}.{f.member}"
            get = access if f.required else f"*{access}"
            item = (f"endpoint::queryValue({get})" if op.body_kind == "form"
                    else f"endpoint::partValue({get})")
            add = f"items.append({{QStringLiteral({cpp_string(wire)}), {item}}});"
            if f.required:
                L.append(f"{ind}{add}")
            else:
                L.append(f"{ind}if ({access})")
                L.append(f"{ind}    {add}")
        L.append(f"{ind}spec.body = RequestBody::{op.body_kind}(std::move(items));")
    if op.body_optional:
        L.append("    }")


def emit_operation(op, records):
    params = op_params(op)
    op.body_record = records.get(op.body.name) if op.body is not None and op.body.kind == "named" else None
    L = [f"{result_cpp(op)} {op.group}::{op.name}({signature(params, False)}) const", "{",
         "    endpoint::Call call;",
         "    RequestSpec &spec = call.spec;",
         f"    spec.method = QStringLiteral({cpp_string(op.method)});"]
    pieces = []
    for p in op.path:
        if isinstance(p, str):
            pieces.append(f"QStringLiteral({cpp_string(p)})")
        elif p[1] in op.path_types:
            pieces.append(f"VRAXClient::pathSegment(endpoint::queryValue({p[1]}))")
        else:
            pieces.append(f"VRAXClient::pathSegment({p[1]})")
    L.append(f"    spec.path = {' + '.join(pieces)};")
    for q in op.query:
        name = lower_camel(q.name)
        if q.type.kind == "list":
            # One item per element, in list order; an absent or empty list adds none.
            values = name if q.required else f"*{name}"
            if not q.required:
                L.append(f"    if ({name})")
            indent = "    " if q.required else "        "
            L.append(f"{indent}for (const auto &value : {values})")
            L.append(f"{indent}    spec.query.append({{QStringLiteral({cpp_string(q.name)}), endpoint::queryValue(value)}});")
        elif q.required:
            L.append(f"    spec.query.append({{QStringLiteral({cpp_string(q.name)}), endpoint::queryValue({name})}});")
        else:
            L.append(f"    if ({name})")
            L.append(f"        spec.query.append({{QStringLiteral({cpp_string(q.name)}), endpoint::queryValue(*{name})}});")
    for hname, pname, required in op.headers:
        if required:
            L.append(f"    spec.headers.insert(QStringLiteral({cpp_string(hname)}), {pname});")
        else:
            L.append(f"    if ({pname})")
            L.append(f"        spec.headers.insert(QStringLiteral({cpp_string(hname)}), *{pname});")
    L.append(f"    spec.idempotent = {'true' if op.idempotent else 'false'};")
    L.append("    spec.options = std::move(options);")
    if op.body is not None:
        emit_body(op, L)
    if op.returns == "decoded":
        L.append(f"    return endpoint::decodedAs<{op.reply.cpp()}>(client, std::move(call));")
    else:
        L.append(f"    return endpoint::{op.returns}(client, std::move(call));")
    L.append("}")
    if op.paged:
        field_items, item = paged_item(op, records)
        rep = records[op.reply.name]
        byname = {f.name: f for f in rep.fields}
        page = op.reply.cpp()
        pparams = op_params(op, True)
        captured = ", ".join(["api = *this"] + [n for n, _, _ in pparams] + ["options"])
        call_args = ", ".join([n for n, _, _ in op_params(op)] + ["options"])
        items_expr = (f"page.{field_items.member}" if field_items.required
                      else f"page.{field_items.member}.value_or(QList<{item}>())")
        cur = byname[op.paged["cursor"]] if op.paged.get("cursor") else None
        cursor_expr = ("std::optional<QString>()" if cur is None else
                       f"std::optional<QString>(page.{cur.member})" if cur.required else f"page.{cur.member}")
        more = byname[op.paged["has_more"]] if op.paged.get("has_more") else None
        more_expr = ("std::optional<bool>()" if more is None else
                     f"std::optional<bool>(page.{more.member})" if more.required else f"page.{more.member}")
        L += ["",
              f"AsyncStream<{item}> {op.group}::{op.all_name}({signature(pparams, False)}) const", "{",
              "    // The walk holds its own copy of the group, arguments and options.",
              "    return paginate(",
              f"        [{captured}](std::optional<QString> cursor) {{",
              f"            return api.{op.name}({call_args}).task();",
              "        },",
              f"        [](const {page} &page) {{ return {items_expr}; }},",
              f"        [](const {page} &page) -> std::optional<QString> {{ return {cursor_expr}; }},",
              f"        [](const {page} &page) -> std::optional<bool> {{ return {more_expr}; }});",
              "}"]
    return L


def emit_area_operations(area, records, homed_replies):
    L = []
    if homed_replies:
        L += ["", "// The reply types of operations that this area defines.",
              '#include "sdk/endpoints/ReplySlots.h"', ""]
        L += emit_reply_type_definitions(homed_replies)
    if not area.operations:
        return L
    groups = sorted({op.group for op in area.operations})
    L += ["", "// Endpoint operations of this area."]
    for g in groups:
        L.append(f'#include "sdk/endpoints/{g}.h"')
    L.append('#include "sdk/endpoints/EndpointSupport.h"')
    if any(op.paged for op in area.operations):
        L.append('#include "sdk/core/CursorPaginator.h"')
    L += ["", "namespace vrax {", ""]
    for op in area.operations:
        L += emit_operation(op, records)
        L.append("")
    L.append("} // namespace vrax")
    return L


# ---------------------------------------------------------------- catalogue (for tests)

CATALOGUE = "sdk/schema/catalogue"

CATALOGUE_HEADER = """// Generated by sdk/schema/generate.py. Do not edit.
#pragma once

// Every type and operation of the platform schema, reachable by name: what
// tests that are written as data (JSON fixtures) call, so that a test of
// 1,500 records or 800 operations is one loop over a table rather than one
// template instantiation per case. Not part of the library.

#include "sdk/core/JSONValue.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringView>

namespace vrax {
class VRAXClient;
}

namespace vrax::catalogue {

struct RecordEntry {
    const char *name; // the schema's name of a record or an open string
    const char *area; // the YAML file's area, e.g. "Runs"
    // Decodes `json` as the type and encodes the value again. Throws
    // DecodingError or EncodingError.
    JSONValue (*recode)(const JSONValue &json);
    // JSON text of a value with every member present, built from the schema:
    // texts "s", whole numbers 7, other numbers 0.5, true, one element per
    // list and map (none where a record would hold itself again), an open
    // string's first known value, and one unknown member where a record keeps
    // them. Decoded and encoded again, it gives the same text.
    const char *sample;
};

struct OperationEntry {
    const char *group;   // "RunsAPI"
    const char *name;    // "getRun"
    const char *returns; // decoded, none, text, bytes or events
    // Calls the operation with the arguments of `args`, each under the name of
    // the operation's parameter (path parameters, query items in lowerCamel,
    // header parameters) and the body under "body"; a missing or null
    // argument is an absent optional one. A decoded reply comes back encoded
    // again, text and bytes as received, no reply as empty. Null for events.
    Task<QByteArray> (*invoke)(const VRAXClient &client, const JSONObject &args);
};

const QList<RecordEntry> &records();
const QList<OperationEntry> &operations();
// Null when the schema has no such type or operation ("RunsAPI.getRun").
const RecordEntry *record(QStringView name);
const OperationEntry *operation(QStringView groupAndName);

} // namespace vrax::catalogue
"""

# What every area's operations share to be called by name: one definition, so
# that the areas can be compiled in batches.
CATALOGUE_INVOKE_HEADER = """// Generated by sdk/schema/generate.py. Do not edit.
#pragma once

#include "sdk/core/JSONValue.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/async/Task.h"
#include "sdk/endpoints/PendingReply.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <utility>

namespace vrax::catalogue::invoke {

// The argument of that name decoded as T; absent or null is an absent optional.
template <class T>
T arg(const JSONObject &args, const char *name)
{
    const JSONValue *value = args.find(QString::fromLatin1(name));
    return decodeValue<T>(value ? *value : JSONValue());
}

// One coroutine for every decoded reply: awaits the work, then writes the
// value it decoded back as JSON text.
inline Task<QByteArray> encodedReply(endpoint::ReplyWork work, QByteArray (*encode)(const void *value))
{
    co_await std::move(work.task);
    co_return encode(work.slot.get());
}

template <class T>
Task<QByteArray> decoded(PendingReply<T> reply)
{
    return encodedReply(std::move(reply).takeWork(), endpoint::replyType<T>().encode);
}

inline Task<QByteArray> none(Task<void> reply)
{
    co_await std::move(reply);
    co_return QByteArray();
}

inline Task<QByteArray> text(Task<QString> reply)
{
    QString value = co_await std::move(reply);
    co_return value.toUtf8();
}

} // namespace vrax::catalogue::invoke
"""


def sample_of(t, records, enums, stack):
    if t.kind == "scalar":
        return {"String": "s", "Int": 7, "Double": 0.5, "Bool": True,
                "JSONValue": {"k": [1, None], "n": None}}[t.name]
    if t.kind in ("list", "map"):
        inner = t.inner
        if t.kind == "map" and inner.kind == "scalar" and inner.name == "JSONValue":
            return {"k": [1, None], "n": None}
        if inner.kind == "named" and inner.name in stack:
            return [] if t.kind == "list" else {}
        value = sample_of(inner, records, enums, stack)
        return [value] if t.kind == "list" else {"k": value}
    if t.name in enums:
        values = enums[t.name].values
        return values[0][0] if values else "x-open"
    return sample_record(records[t.name], records, enums, stack)


def sample_record(rec, records, enums, stack=()):
    if rec.hook:
        if rec.sample is None:
            raise SchemaError(f"{rec.name}: a hand-written type gives a `sample` value for the catalogue")
        return rec.sample
    out = {}
    for f in rec.fields:
        out[f.key] = sample_of(f.type, records, enums, stack + (rec.name,))
    if rec.additional:
        out["x_unknown_member"] = [True, None]
    return out


def sample_text(value):
    import json
    return json.dumps(value, separators=(",", ":"), ensure_ascii=True)


def operation_args(op):
    """(argument name in a fixture, C++ value type) in the operation's parameter order."""
    out = []
    for p in op.path:
        if not isinstance(p, str):
            out.append((p[1], op.path_types[p[1]].cpp() if p[1] in op.path_types else "QString"))
    if op.body is not None:
        t = op.body.cpp()
        out.append(("body", f"std::optional<{t}>" if op.body_optional else t))
    for q in op.query:
        t = q.type.cpp()
        out.append((lower_camel(q.name), t if q.required else f"std::optional<{t}>"))
    for _, pname, required in op.headers:
        out.append((pname, "QString" if required else "std::optional<QString>"))
    return out


def emit_catalogue_area(area, records, enums):
    L = [HEADER_NOTE.format(source=area.source),
         f'#include "{CATALOGUE}/Catalogue.h"',
         f'#include "{CATALOGUE}/Invoke.h"', "",
         f'#include "sdk/schema/{area.name}.h"']
    groups = sorted({op.group for op in area.operations})
    for g in groups:
        L.append(f'#include "sdk/endpoints/{g}.h"')
    L += ['#include "sdk/core/RecordCodec.h"', "", "namespace vrax::catalogue {", "",
          "namespace {", ""]
    for r in area.records:
        L.append(f"JSONValue recode{r.name}(const JSONValue &json) {{ return encodeValue(decodeValue<{r.name}>(json)); }}")
    for e in area.enums:
        L.append(f"JSONValue recode{e.name}(const JSONValue &json) {{ return encodeValue(decodeValue<{e.name}>(json)); }}")
    invokable = [op for op in area.operations if op.returns != "events"]
    if invokable:
        L.append("")
        for op in invokable:
            args = ", ".join(f'invoke::arg<{t}>(args, "{n}")' for n, t in operation_args(op))
            call = f"{op.group}{{client}}.{op.name}({args}{', ' if args else ''}{{}})"
            wrap = {"decoded": "invoke::decoded", "none": "invoke::none", "text": "invoke::text",
                    "bytes": ""}[op.returns]
            L.append(f"Task<QByteArray> invoke{op.group}_{op.name}(const VRAXClient &client, const JSONObject &args)")
            L.append("{")
            L.append(f"    return {wrap}({call});")
            L.append("}")
    L += ["", "} // namespace", "",
          f"void add{area.name}(QList<RecordEntry> &records, QList<OperationEntry> &operations)", "{"]
    for r in list(area.records) + list(area.enums):
        if isinstance(r, Record):
            sample = sample_text(sample_record(r, records, enums))
        else:
            sample = sample_text(r.values[0][0] if r.values else "x-open")
        L.append(f'    records.append({{"{r.name}", "{area.name}", &recode{r.name}, {cpp_string(sample)}}});')
    for op in area.operations:
        fn = "nullptr" if op.returns == "events" else f"&invoke{op.group}_{op.name}"
        L.append(f'    operations.append({{"{op.group}", "{op.name}", "{op.returns}", {fn}}});')
    if not area.records and not area.enums and not area.operations:
        L.append("    Q_UNUSED(records);")
        L.append("    Q_UNUSED(operations);")
    L += ["}", "", "} // namespace vrax::catalogue"]
    return "\n".join(L) + "\n"


def emit_catalogue_index(areas):
    L = ["// Generated by sdk/schema/generate.py. Do not edit.",
         f'#include "{CATALOGUE}/Catalogue.h"', "",
         "#include <QtCore/QString>", "", "namespace vrax::catalogue {", ""]
    for a in areas:
        L.append(f"void add{a.name}(QList<RecordEntry> &records, QList<OperationEntry> &operations);")
    L += ["", "namespace {", "",
          "struct Tables {",
          "    QList<RecordEntry> records;",
          "    QList<OperationEntry> operations;",
          "    Tables()", "    {"]
    for a in areas:
        L.append(f"        add{a.name}(records, operations);")
    L += ["    }", "};", "",
          "const Tables &tables()", "{", "    static const Tables instance;", "    return instance;", "}", "",
          "} // namespace", "",
          "const QList<RecordEntry> &records() { return tables().records; }",
          "const QList<OperationEntry> &operations() { return tables().operations; }", "",
          "const RecordEntry *record(QStringView name)", "{",
          "    for (const RecordEntry &entry : records())",
          "        if (name == QLatin1String(entry.name))",
          "            return &entry;",
          "    return nullptr;", "}", "",
          "const OperationEntry *operation(QStringView groupAndName)", "{",
          "    for (const OperationEntry &entry : operations())",
          "        if (groupAndName == QString::fromLatin1(entry.group) + u'.' + QLatin1String(entry.name))",
          "            return &entry;",
          "    return nullptr;", "}", "",
          "} // namespace vrax::catalogue"]
    return "\n".join(L) + "\n"


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True, help="root of the generated tree")
    ap.add_argument("--stamp", help="file to touch when done")
    ap.add_argument("--list-endpoints", action="store_true", help="print the parsed operations and stop")
    ap.add_argument("--list-outputs", action="store_true", help="print the files a run writes and stop")
    ap.add_argument("yaml", nargs="+")
    args = ap.parse_args()
    try:
        areas, records, enums = load(sorted(args.yaml))
        if args.list_endpoints:
            for a in areas:
                for op in a.operations:
                    path = "".join(p if isinstance(p, str) else "{" + p[1] + "}" for p in op.path)
                    query = ", ".join(q.name + ("" if q.required else "?") for q in op.query)
                    reply = op.reply.cpp() if op.reply else op.returns
                    body = f" body {op.body.cpp()}" if op.body else ""
                    paged = " +All" if op.paged else ""
                    print(f"{op.group}.{op.name}: {op.method} {path} [{query}]{body} -> {reply}"
                          f"{' idempotent' if op.idempotent else ''}{paged}")
            return 0
        check_by_value_cycles(records)
        files = outputs(areas, records, enums)
        if args.list_outputs:
            for rel in sorted(files):
                print(os.path.join(args.out, rel))
            return 0
        for rel, text in files.items():
            write_if_changed(os.path.join(args.out, rel), text)
        # A type that left the schema must not stay includable.
        for folder in ("sdk/schema/types", "sdk/endpoints", CATALOGUE):
            where = os.path.join(args.out, folder)
            for name in (os.listdir(where) if os.path.isdir(where) else []):
                if f"{folder}/{name}" not in files:
                    os.remove(os.path.join(where, name))
    except SchemaError as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 1
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main())
