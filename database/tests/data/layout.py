"""Writes and reads content database storages in their SQLite form, as an
independent check of what the store writes: a view is the table of its
description's name with _row and its columns; a nested view is
<view>_<name> keyed by _row and _pos (UsedBy: _row, Item); _Structure keeps
the descriptions in order."""
import re
import sqlite3

TYPES = {"I": "INTEGER", "B": "BLOB", "S": "TEXT"}


def parse(desc):
    m = re.fullmatch(r"(\w+)\[(.*)\]", desc)
    name, body = m.group(1), m.group(2)
    cols, depth, cur = [], 0, ""
    for ch in body + ",":
        if ch == "," and depth == 0:
            if cur:
                cols.append(cur)
            cur = ""
            continue
        depth += ch == "["
        depth -= ch == "]"
        cur += ch
    out = []
    for c in cols:
        if "[" in c:
            out.append((c[: c.index("[")], parse(c)[1]))
        else:
            n, t = c.split(":")
            out.append((n, t))
    if len(out) == 1 and out[0][0] == "_B" and isinstance(out[0][1], list):
        out = out[0][1]
    return name, out


def create(path, descriptions):
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE _Structure(_pos INTEGER PRIMARY KEY, description TEXT NOT NULL)")
    for pos, desc in enumerate(descriptions):
        db.execute("INSERT INTO _Structure VALUES (?, ?)", (pos, desc))
        name, cols = parse(desc)
        flat = [f'"{n}" {TYPES[t]}' for n, t in cols if not isinstance(t, list)]
        db.execute(f'CREATE TABLE "{name}"(_row INTEGER PRIMARY KEY' + "".join(", " + f for f in flat) + ")")
        for n, t in cols:
            if isinstance(t, list):
                inner = "".join(f', "{c}" {TYPES[ct]}' for c, ct in t)
                if n == "UsedBy":
                    db.execute(f'CREATE TABLE "{name}_{n}"(_row INTEGER NOT NULL{inner})')
                else:
                    db.execute(f'CREATE TABLE "{name}_{n}"(_row INTEGER NOT NULL, _pos INTEGER NOT NULL{inner})')
    return db


def add(db, table, row, **cols):
    names = ["_row"] + list(cols)
    db.execute(f'INSERT INTO "{table}"(' + ",".join(f'"{n}"' for n in names) + ") VALUES ("
               + ",".join("?" * len(names)) + ")", [row] + list(cols.values()))


def nested(db, table, column, row, values, name="Index"):
    for pos, v in enumerate(values):
        db.execute(f'INSERT INTO "{table}_{column}"(_row, _pos, "{name}") VALUES (?, ?, ?)', (row, pos, v))


def users(db, table, row, items):
    for item in items:
        db.execute(f'INSERT INTO "{table}_UsedBy"(_row, Item) VALUES (?, ?)', (row, item))


def read_users(db, table, row):
    return [r[0] for r in db.execute(f'SELECT Item FROM "{table}_UsedBy" WHERE _row=? ORDER BY rowid', (row,))]


def tables(db):
    return sorted(r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'"))


def structure(db):
    return [r[0] for r in db.execute("SELECT description FROM _Structure ORDER BY _pos")]


# The views of older layouts, as they were described.
V = "Version[Value:I,Name:B,Debug:S]"
ITEMS = "Items[Identifier:I,Properties[Index:I],Attributes[Index:I]]"
ATTR = "Attributes[Value:B,UpperCase:B,Debug:S,UsedBy[Item:I]]"
PMAP = "PropertyMap[Key:I,Type:I,Value:I,UsedBy[Item:I]]"
CATS = "PropertyCategories[Parent:I,Name:B]"
KEYS = "PropertyKeys[Key:B,Category:I,UsedBy[Item:I]]"
PSTR = "PropertyStrings[Value:B,UpperCase:B,Debug:S,UsedBy[Item:I]]"
INTS = "PropertyIntegers[Value:I,UsedBy[Item:I]]"
DATES = "PropertyDateTimes[Value:B,UsedBy[Item:I]]"
LISTS = "PropertyStringLists[Values[Value:I],UsedBy[Item:I]]"
LVM = "ListValueMap[Key:I,Value:I,UsedBy[Item:I]]"
SETS = "Sets[Title:B,Debug:S,Members[Index:I]]"
DEADI = "DeadItems[Index:I]"
DEADA = "DeadAttributes[Index:I]"
OLD = [V, ITEMS, ATTR, PMAP, CATS, KEYS, PSTR, INTS, DATES, LISTS, LVM, SETS, DEADI, DEADA]

CURRENT = [
    "Version[Value:I,Name:B,Debug:S]",
    "Items[Identifier:I,Properties[Index:I],Attributes[Index:I]]",
    "Attributes[Value:B,UpperCase:B,Debug:S,UsedBy[Item:I]]",
    "PropertiesMap_B[_B[Key:I,Type:I,Value:I,UsedBy[Item:I]]]",
    "PropertyCategories[Parent:I,Name:B]",
    "PropertyKeys[Key:B,Category:I,UsedBy[Item:I]]",
    "PropertyStrings_B[_B[Value:B,UpperCase:B,Debug:S,UsedBy[Item:I]]]",
    "PropertyIntegers[Value:I,UsedBy[Item:I]]",
    "PropertyDateTimes[Value:B,UsedBy[Item:I]]",
    "PropertyStringLists[Values[Value:I],UsedBy[Item:I]]",
    "ListValueMap[Key:I,Value:I,UsedBy[Item:I]]",
    "Sets[Title:B,Debug:S,Members[Index:I]]",
    "DeadItems[Index:I]",
    "DeadAttributes[Index:I]",
]


def old(path, version, descs=None, name=b"Zantrel", debug="Zantrel"):
    db = create(path, descs if descs is not None else OLD)
    add(db, "Version", 0, Value=version, Name=name, Debug=debug)
    return db


def row(db, sql, *args):
    return db.execute(sql, args).fetchone()
