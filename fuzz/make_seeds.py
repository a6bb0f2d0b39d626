#!/usr/bin/env python3
"""Lays out the seed inputs of every fuzz target under OUT/<target>/.

Seeds come from the test fixtures and the real-world corpus. Each target's
inputs start with the selector byte its target reads (mode, policy, slice
size or file name); workbooks and ZIPs are also given with their members
stored, so that mutations land in the XML rather than in Deflate streams.
"""
import io
import pathlib
import sys
import zipfile

MAX_SEED = 512 * 1024

# Must match NAMES in format_readers_fuzz.cpp: (selector, test on the name).
FORMAT_NAMES = [
    (6, lambda n: n.startswith("rollout-") or "codex-rollout" in n),
    (7, lambda n: n.startswith("transcript")),
    (8, lambda n: "agent-transcript" in n and n.endswith(".jsonl")),
    (9, lambda n: n == "api_conversation_history.json"),
    (2, lambda n: n.endswith(".chat.history.md")),
    (3, lambda n: n.endswith(".input.history")),
    (4, lambda n: n.endswith(".llm.history")),
    (5, lambda n: n.endswith("history.jsonl")),
    (12, lambda n: n.endswith(".vscdb")),
    (13, lambda n: n.endswith((".db", ".sqlite", ".sqlite3"))),
    (14, lambda n: "." not in n),
    (17, lambda n: n.endswith(".xml")),
    (0, lambda n: n.endswith(".jsonl")),
    (1, lambda n: n.endswith(".json")),
    (10, lambda n: n.endswith(".md")),
    (11, lambda n: n.endswith(".txt")),
]


def files(*roots):
    for root in roots:
        if root.is_dir():
            for path in sorted(root.rglob("*")):
                if path.is_file() and path.stat().st_size <= MAX_SEED:
                    yield path


def stored(data):
    """The same archive with every member stored, or None if unreadable."""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as source:
            out = io.BytesIO()
            with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as target:
                for info in source.infolist():
                    target.writestr(info.filename, source.read(info))
            return out.getvalue()
    except (zipfile.BadZipFile, OSError, ValueError):
        return None


def members(data):
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as source:
            for info in source.infolist():
                if info.filename.endswith((".xml", ".rels")) and info.file_size <= MAX_SEED:
                    yield info.filename, source.read(info)
    except (zipfile.BadZipFile, OSError, ValueError):
        return


def main():
    out, fixtures, corpus = (pathlib.Path(a) for a in sys.argv[1:4])
    seeds = {t: {} for t in ("json_parse", "zip_archive", "xml_parser", "workbook_reader",
                             "format_readers", "canonical_document", "masking", "glob",
                             "catalog", "package_reader", "searched_document",
                             "discovery_cache")}
    sources = list(files(fixtures, corpus))
    for path in sources:
        data = path.read_bytes()
        name = path.name.lower()
        key = str(path).replace("/", "_")[-120:]
        if name.endswith((".json", ".jsonl")):
            seeds["json_parse"][key + ".f"] = b"\x00" + data
            seeds["json_parse"][key + ".s"] = b"\x01" + data
            if name.endswith(".json"):
                # The first byte picks the piece size; 0 reads member by member.
                seeds["searched_document"][key] = b"\x00" + data
            if b'"schema"' in data[:4096]:
                seeds["canonical_document"][key] = data
            if name == "catalog.json":
                seeds["catalog"][key] = data
        if len(seeds["masking"]) < 200 and b"\0" not in data[:4096]:
            # Message texts with secrets in them; masking reads text, so
            # a slice is enough.
            seeds["masking"][key] = data[:16384]
        if data[:2] == b"PK":
            for policy in (0, 1):
                seeds["zip_archive"][f"{key}.{policy}"] = bytes([policy]) + data
            again = stored(data)
            if again:
                seeds["zip_archive"][key + ".stored"] = b"\x00" + again
            for member, xml in members(data):
                seeds["xml_parser"][key + "_" + member.replace("/", "_")] = b"\x10" + xml
            if name.endswith(".quenvarro"):
                seeds["package_reader"][key] = data
            if name.endswith(".xlsx"):
                seeds["workbook_reader"][key] = data
                if again:
                    seeds["workbook_reader"][key + ".stored"] = again
        for selector, matches in FORMAT_NAMES:
            if matches(name):
                seeds["format_readers"][key] = bytes([selector]) + data
                break
    shipped = pathlib.Path(__file__).resolve().parent.parent / "data" / "catalog.json"
    if shipped.is_file():
        seeds["catalog"]["shipped"] = shipped.read_bytes()
    # Patterns of the catalog's path hints against names that they match
    # and almost match.
    for i, (pattern, name) in enumerate([
            (b"*.jsonl", b"rollout-2025.jsonl"), (b"[!.]*", b".hidden"),
            (b"chat-[0-9]?.md", b"chat-12.md"), (b"*a*a*a*a*a*b", b"a" * 64),
            (b"[", b"["), (b"**/*.db", b"x/y.db"), (b"\xc4\xb0*", b"\xc4\xb0stanbul")]):
        for case in (0, 1):
            seeds["glob"][f"pattern{i}.{case}"] = bytes([case]) + pattern + b"\0" + name
    for target, inputs in seeds.items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for key, data in inputs.items():
            (folder / key).write_bytes(data)
        print(f"{target}: {len(inputs)} seeds")


if __name__ == "__main__":
    main()
