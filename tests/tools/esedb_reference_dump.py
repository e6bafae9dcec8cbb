#!/usr/bin/python3
"""Dumps what libesedb (pyesedb) reads from an ESE database, for the
conformance tests, one item a line.

Run it with Debian's /usr/bin/python3, which has the pyesedb module. The
lines are tab-separated; byte strings are lower-case hexadecimal, "-" for a
value that libesedb reports as absent:

  F <page size>
  T <object id> <name> <template name> <columns> <records>
  C <column id> <column type> <name>
  R <record index>
  V <value index> <value flags> <hex of the stored value>
  L <value index> <hex of the assembled long value>   (libesedb gave one)
  N <value index>                                     (null by the record's bitmap)
  S <value index> <hex of the UTF-8 text> [<hex>]     (a text column's value as text,
                                                       read by the column's code page; then
                                                       the same bytes decoded by Python's
                                                       codecs, when it knows the code page)
  E <text>                                            (libesedb failed here)

libesedb returns the bytes of a fixed column whatever the record's null
bitmap says, so the dump reads the bitmaps from the data leaf pages itself:
the record with the same table and the same fixed data as libesedb's record
gives them. An N line follows the V lines of a record for every fixed column
that its bitmap marks null.
"""

import struct
import sys

import pyesedb

COMPRESSED_FLAG = 0x02
LONG_VALUE_FLAG = 0x04
MULTI_VALUE_FLAG = 0x08
TEXT_TYPES = (10, 12)  # text and long text

PAGE_LEAF = 0x02
PAGE_SPACE_TREE = 0x20
PAGE_INDEX = 0x40
PAGE_LONG_VALUE = 0x80
TAG_DELETED = 0x02
TAG_COMMON_PREFIX = 0x04
FIRST_VARIABLE_COLUMN = 128


def leaf_records(data, page_size):
    """(object id, record bytes) of every node of every data leaf page."""
    large = page_size >= 16384
    header = 80 if large else 40
    for start in range(2 * page_size, len(data) - page_size + 1, page_size):
        page = data[start:start + page_size]
        object_id, = struct.unpack_from("<I", page, 24)
        tag_count, = struct.unpack_from("<H", page, 34)
        flags, = struct.unpack_from("<I", page, 36)
        if not flags & PAGE_LEAF or flags & (PAGE_SPACE_TREE | PAGE_INDEX | PAGE_LONG_VALUE):
            continue
        for i in range(1, tag_count):  # tag 0 is the page's key prefix
            at = page_size - 4 * (i + 1)
            if at < header:
                break
            size, offset = struct.unpack_from("<HH", page, at)
            if large:
                # Large pages keep a node's tag flags in its first word.
                node = bytearray(page[header + (offset & 0x7FFF):][:size & 0x7FFF])
                if len(node) < 2:
                    continue
                tag_flags = node[1] >> 5
                node[1] &= 0x1F
            else:
                node = page[header + (offset & 0x1FFF):][:size & 0x1FFF]
                tag_flags = offset >> 13
            if tag_flags & TAG_DELETED:
                continue
            pos = 2 if tag_flags & TAG_COMMON_PREFIX else 0
            if len(node) < pos + 2:
                continue
            key_size, = struct.unpack_from("<H", node, pos)
            record = bytes(node[pos + 2 + key_size:])
            if len(record) >= 4:
                yield object_id, record


def null_bitmaps(path, page_size):
    """(object id, fixed data) -> (last fixed column id, null bitmap); None
    where two records with the same fixed data have different bitmaps."""
    with open(path, "rb") as f:
        data = f.read()
    found = {}
    for object_id, record in leaf_records(data, page_size):
        last_fixed = record[0]
        fixed_end, = struct.unpack_from("<H", record, 2)
        size = (last_fixed + 7) // 8
        if fixed_end > len(record) or fixed_end - size < 4:
            continue
        key = (object_id, record[4:fixed_end - size])
        entry = (last_fixed, record[fixed_end - size:fixed_end])
        if found.setdefault(key, entry) != entry:
            found[key] = None
    return found


def null_columns(record, fixed_columns, object_id, bitmaps):
    """Value indexes of the record's fixed columns that its bitmap marks null."""
    fixed_data = b""
    for index, _ in fixed_columns:
        data = record.get_value_data(index)
        if data is None:  # beyond the record's last fixed column
            break
        fixed_data += data
    entry = bitmaps.get((object_id, fixed_data))
    if entry is None:
        return []
    last_fixed, bitmap = entry
    return [index for index, column_id in fixed_columns
            if column_id <= last_fixed and bitmap[(column_id - 1) // 8] >> ((column_id - 1) % 8) & 1]


def clean(text):
    return "" if text is None else str(text).replace("\t", " ").replace("\n", " ")


def hexof(data):
    return "-" if data is None else data.hex()


def column_code_pages(database):
    """(table object id, column id) -> the code page the catalog names."""
    pages = {}
    try:
        catalog = database.get_table_by_name("MSysObjects")
        names = [c.name for c in catalog.columns]
        at = {name: names.index(name) for name in ("ObjidTable", "Type", "Id", "PagesOrLocale")}
        for i in range(catalog.number_of_records):
            row = catalog.get_record(i)
            if row.get_value_data_as_integer(at["Type"]) != 2:
                continue
            pages[(row.get_value_data_as_integer(at["ObjidTable"]),
                   row.get_value_data_as_integer(at["Id"]))] = \
                row.get_value_data_as_integer(at["PagesOrLocale"])
    except Exception:  # noqa: BLE001 - no independent reading then
        pass
    return pages


def decoded_text(data, code_page):
    """The stored bytes decoded by Python's codecs: UTF-16 up to the first
    zero unit (whole units only), any other code page up to the first zero
    byte; None when Python does not know the code page."""
    if code_page == 1200:
        text = data[:len(data) // 2 * 2].decode("utf-16-le", "replace")
        return text.split("\0", 1)[0]
    try:
        return data.split(b"\0", 1)[0].decode("cp%d" % code_page, "replace")
    except LookupError:
        return None


def dump_text(out, record, i, flags, data, code_page):
    """The text libesedb reads from a text column's stored value, and the
    same bytes decoded independently."""
    if data is None or flags & (COMPRESSED_FLAG | LONG_VALUE_FLAG | MULTI_VALUE_FLAG):
        return
    if record.get_column_type(i) not in TEXT_TYPES:
        return
    try:
        text = record.get_value_data_as_string(i)
    except Exception:  # noqa: BLE001 - a code page libesedb does not know
        return
    if text is None:
        return
    line = "S\t%d\t%s" % (i, text.encode("utf-8", "surrogatepass").hex())
    decoded = decoded_text(data, code_page) if code_page else None
    if decoded is not None:
        line += "\t" + decoded.encode("utf-8", "surrogatepass").hex()
    out.write(line + "\n")


def dump_record(out, record, code_pages):
    for i in range(record.number_of_values):
        flags = record.get_value_data_flags(i)
        try:
            data = record.get_value_data(i)
        except Exception as error:  # noqa: BLE001 - libesedb raises IOError and others
            out.write("E\tvalue %d: %s\n" % (i, clean(error)))
            continue
        out.write("V\t%d\t%d\t%s\n" % (i, flags, hexof(data)))
        dump_text(out, record, i, flags, data, code_pages[i] if i < len(code_pages) else 0)
        if flags & LONG_VALUE_FLAG and not flags & MULTI_VALUE_FLAG:
            try:
                long_value = record.get_value_data_as_long_value(i)
                assembled = long_value.get_data() if long_value is not None else None
            except Exception:  # noqa: BLE001
                assembled = None
            if assembled is not None:
                out.write("L\t%d\t%s\n" % (i, assembled.hex()))


def dump(path, out):
    database = pyesedb.open(path)
    out.write("F\t%d\n" % database.page_size)
    bitmaps = null_bitmaps(path, database.page_size)
    catalog_code_pages = column_code_pages(database)
    for table in database.tables:
        try:
            count = table.number_of_records
        except Exception as error:  # noqa: BLE001
            count = -1
            out.write("E\trecords of %s: %s\n" % (clean(table.name), clean(error)))
        out.write("T\t%d\t%s\t%s\t%d\t%d\n" % (table.identifier, clean(table.name),
                                             clean(table.template_name), table.number_of_columns, count))
        for column in table.columns:
            out.write("C\t%d\t%d\t%s\n" % (column.identifier, column.type, clean(column.name)))
        code_pages = [catalog_code_pages.get((table.identifier, column.identifier), 0)
                      for column in table.columns]
        fixed_columns = sorted(((i, column.identifier) for i, column in enumerate(table.columns)
                                if column.identifier < FIRST_VARIABLE_COLUMN), key=lambda c: c[1])
        for index in range(max(count, 0)):
            try:
                record = table.get_record(index)
            except Exception as error:  # noqa: BLE001
                out.write("E\trecord %d: %s\n" % (index, clean(error)))
                break
            out.write("R\t%d\n" % index)
            dump_record(out, record, code_pages)
            try:
                nulls = null_columns(record, fixed_columns, table.identifier, bitmaps)
            except Exception:  # noqa: BLE001 - a value libesedb cannot read: no bitmap
                nulls = []
            for i in nulls:
                out.write("N\t%d\n" % i)
    database.close()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: esedb_reference_dump.py DATABASE\n")
        return 2
    dump(sys.argv[1], sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
