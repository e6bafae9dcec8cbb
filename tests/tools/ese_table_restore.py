#!/usr/bin/python3
"""Reads one table's records straight from the pages of an ESE file with
large (16 or 32 KiB) pages, for the tables libesedb cannot read.

Usage:
  ese_table_restore.py FILE TABLE
      prints what tests/ese_dump prints of that table on the tree road:
      {"kind":"table","t":TABLE,"records":N} and one
      {"kind":"val","t":TABLE,"r":R,"id":ID,"len":N,"sha256":HEX} per non-empty value

The catalog (the table's object id and its columns) comes from libesedb, which
still reads it; the records are decoded here, apart from the program's decoder.
Only the plain forms are handled (fixed, variable and tagged values stored in
the record); a long-value reference or a compressed value stops the tool with
a message, so nothing is compared against a guess.
"""
import hashlib
import json
import struct
import sys

PAGE_HEADER = 80  # large pages: the 40-byte header and its 40-byte extension
LEAF = 0x2
SPACE_TREE = 0x20
INDEX = 0x40
LONG_VALUE = 0x80

FIXED_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 4, 7: 8, 8: 8, 14: 4, 15: 8, 16: 16, 17: 2}


class Unsupported(Exception):
    pass


def page_size_of(data):
    size = struct.unpack_from('<I', data, 236)[0]
    if size not in (16384, 32768):
        raise Unsupported('page size %d: this reader handles only large pages' % size)
    return size


def tags(page, size):
    """The (offset, size, flags) of each tag; offsets are past the header."""
    count = struct.unpack_from('<H', page, 34)[0]
    out = []
    for i in range(count):
        word = struct.unpack_from('<I', page, size - 4 * (i + 1))[0]
        length = word & 0x7FFF
        offset = (word >> 16) & 0x7FFF
        start = PAGE_HEADER + offset
        if start + length > size:
            raise Unsupported('tag %d runs past the page' % i)
        # On large pages a node's flags sit in the top three bits of its first word.
        flags = page[start + 1] >> 5 if length >= 2 else 0
        out.append((start, length, flags))
    return out


def leaf_record(page, start, length, flags):
    """The data of a leaf node: past its common and local key."""
    node = bytearray(page[start:start + length])
    node[1] &= 0x1F
    pos = 0
    if flags & 0x4:  # part of the key is shared with the page's prefix
        pos += 2
    local = struct.unpack_from('<H', node, pos)[0]
    pos += 2 + local
    if pos > len(node):
        raise Unsupported('key runs past the node')
    return bytes(node[pos:])


def table_leaves(data, size, objid):
    """The table's leaf pages in key order: from the first leaf along the next links."""
    pages = {}
    # Page n lies at (n + 1) * size: the two header copies come first.
    for number in range(1, len(data) // size - 1):
        page = data[(number + 1) * size:(number + 2) * size]
        page_flags = struct.unpack_from('<I', page, 36)[0]
        if struct.unpack_from('<I', page, 24)[0] != objid:
            continue
        if not page_flags & LEAF or page_flags & (SPACE_TREE | INDEX | LONG_VALUE):
            continue
        pages[number] = page
    firsts = [n for n, p in pages.items() if struct.unpack_from('<I', p, 16)[0] == 0]
    if len(firsts) != 1:
        raise Unsupported('%d first leaves' % len(firsts))
    order, number = [], firsts[0]
    while number and number in pages and len(order) < len(pages):
        order.append(pages[number])
        number = struct.unpack_from('<I', pages[number], 20)[0]
    return order


def split_record(record, fixed_sizes):
    """Column id -> bytes of a record's non-empty values."""
    if len(record) < 4:
        raise Unsupported('record shorter than its header')
    last_fixed, last_var, var_at = struct.unpack_from('<BBH', record, 0)
    values = {}
    pos = 4
    for cid in range(1, last_fixed + 1):
        width = fixed_sizes[cid]
        values[cid] = record[pos:pos + width]
        pos += width
    bitmap = record[pos:pos + (last_fixed + 7) // 8]
    for cid in range(1, last_fixed + 1):
        if bitmap[(cid - 1) // 8] & (1 << ((cid - 1) % 8)):
            del values[cid]
    count = last_var - 127 if last_var >= 128 else 0
    data_at = var_at + 2 * count
    previous = 0
    for i in range(count):
        end = struct.unpack_from('<H', record, var_at + 2 * i)[0]
        if not end & 0x8000:
            values[128 + i] = record[data_at + previous:data_at + (end & 0x7FFF)]
        previous = end & 0x7FFF
    tagged = record[data_at + previous:]
    if tagged:
        first = struct.unpack_from('<H', tagged, 2)[0] & 0x7FFF
        entries = [struct.unpack_from('<HH', tagged, 4 * i) for i in range(first // 4)]
        for i, (cid, offset) in enumerate(entries):
            begin = offset & 0x7FFF
            end = entries[i + 1][1] & 0x7FFF if i + 1 < len(entries) else len(tagged)
            if end < begin:
                raise Unsupported('tagged value %d ends before it starts' % cid)
            value = tagged[begin:end]
            # On large pages every tagged value starts with a byte of flags
            # (long value, compressed, several values, ...); only plain ones
            # (no flags) are decoded here.
            if not value:
                continue
            if value[0]:
                raise Unsupported('tagged value %d has flags 0x%02x' % (cid, value[0]))
            value = value[1:]
            values[cid] = value
    return {cid: v for cid, v in values.items() if v}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    path, name = sys.argv[1], sys.argv[2]
    import pyesedb
    f = pyesedb.open(path)
    table = next((t for t in f.tables if t.name == name), None)
    if table is None:
        sys.exit('%s: no such table' % name)
    fixed_sizes = {}
    # The catalog lists a table's columns by id: the fixed ones come first.
    for i in range(table.number_of_columns):
        column = table.get_column(i)
        if column.identifier >= 128:
            break
        fixed_sizes[column.identifier] = FIXED_SIZES[column.type]
    objid = table.identifier
    f.close()
    with open(path, 'rb') as stream:
        data = stream.read()
    try:
        size = page_size_of(data)
        records = []
        for page in table_leaves(data, size, objid):
            for start, length, flags in tags(page, size)[1:]:
                if flags & 0x2:  # deleted node
                    continue
                records.append(split_record(leaf_record(page, start, length, flags), fixed_sizes))
    except Unsupported as e:
        sys.exit('%s: %s' % (name, e))
    print(json.dumps({'kind': 'table', 't': name, 'records': len(records)}, separators=(',', ':')))
    for r, values in enumerate(records):
        for cid in sorted(values):
            v = values[cid]
            print(json.dumps({'kind': 'val', 't': name, 'r': r, 'id': cid, 'len': len(v),
                              'sha256': hashlib.sha256(v).hexdigest()}, separators=(',', ':')))


if __name__ == '__main__':
    main()
