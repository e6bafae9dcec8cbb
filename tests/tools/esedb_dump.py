#!/usr/bin/python3
"""Dumps an ESE database through libesedb (pyesedb) for the fixture tests.

Usage:
  esedb_dump.py FILE          one line per item:
      T <table name> <template name or ->
      C <column id> <column type> <column name>
      R <record number>
      V <column index> <flags> <data hex or -> [<long value hex>]
  esedb_dump.py --inflate     reads hex values from stdin, one per line, and
                              writes each decompressed (7-bit or Xpress LZ77) in hex
  esedb_dump.py --rtf         like --inflate, for compressed RTF (LZFu or MELA)
  esedb_dump.py --lv FILE     every node of every long-value leaf page:
      L <owning object id> <key hex> <data hex>
      (libesedb 20181229 finds only some long values by key, so the tests
      also read the long-value leaf pages directly)
"""
import struct
import sys


def inflate_7bit(data):
    unicode = (data[0] >> 3) == 2
    # The header's low bits tell how many bits of the last byte are used.
    count = (8 * (len(data) - 2) + (data[0] & 7) + 1) // 7
    out = bytearray()
    acc = 0
    held = 0
    for b in data[1:]:
        acc |= b << held
        held += 8
        while held >= 7:
            out.append(acc & 0x7F)
            acc >>= 7
            held -= 7
    out = out[:count]
    if unicode:
        return bytes(c for ch in out for c in (ch, 0))
    return bytes(out)


def inflate_xpress(data):
    size = data[1] | (data[2] << 8)
    src = 3
    out = bytearray()
    flags = 0
    flag_count = 0
    nibble_pos = None
    while len(out) < size:
        if flag_count == 0:
            flags = int.from_bytes(data[src:src + 4], 'little')
            src += 4
            flag_count = 32
        flag_count -= 1
        if not (flags >> flag_count) & 1:
            out.append(data[src])
            src += 1
            continue
        word = data[src] | (data[src + 1] << 8)
        src += 2
        dist = (word >> 3) + 1
        length = word & 7
        if length == 7:
            if nibble_pos is None:
                nibble_pos = src
                length = data[src] & 0xF
                src += 1
            else:
                length = data[nibble_pos] >> 4
                nibble_pos = None
            if length == 15:
                length = data[src]
                src += 1
                if length == 255:
                    length = data[src] | (data[src + 1] << 8)
                    src += 2
                    length -= 15 + 7
                length += 15
            length += 7
        length += 3
        for _ in range(length):
            out.append(out[-dist])
    return bytes(out[:size])


def inflate(data):
    """The value restored by the scheme its first byte names (top five bits):
    1 7-bit ASCII, 2 7-bit Unicode, 3 Xpress; any other is returned as stored."""
    if not data:
        return data
    scheme = data[0] >> 3
    if scheme == 3 and len(data) > 3:
        return inflate_xpress(data)
    if scheme in (1, 2):
        return inflate_7bit(data)
    return data


RTF_DICTIONARY = (b'{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman '
                  b'\\fswiss \\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New '
                  b'RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par '
                  b'\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx')


def inflate_rtf(data):
    comp_size, raw_size, kind, crc = struct.unpack_from('<IIII', data, 0)
    body = data[16:4 + comp_size]
    if kind == 0x414C454D:
        return body[:raw_size]
    ring = bytearray(4096)
    ring[:len(RTF_DICTIONARY)] = RTF_DICTIONARY
    wp = len(RTF_DICTIONARY)
    out = bytearray()
    pos = 0
    while pos < len(body):
        control = body[pos]
        pos += 1
        for bit in range(8):
            if pos >= len(body):
                break
            if control & (1 << bit):
                word = (body[pos] << 8) | body[pos + 1]
                pos += 2
                offset, length = word >> 4, (word & 15) + 2
                if offset == wp:
                    return bytes(out)
                for j in range(length):
                    c = ring[(offset + j) % 4096]
                    ring[wp] = c
                    wp = (wp + 1) % 4096
                    out.append(c)
            else:
                c = body[pos]
                pos += 1
                ring[wp] = c
                wp = (wp + 1) % 4096
                out.append(c)
    return bytes(out)


def dump_long_value_pages(path):
    data = open(path, 'rb').read()
    update, page_size = struct.unpack_from('<II', data, 232)
    # The page size decides the page layout, whatever the format update.
    large = page_size >= 16384
    header = 80 if large else 40
    for pno in range(1, len(data) // page_size - 1):
        page = data[(pno + 1) * page_size:(pno + 2) * page_size]
        objid, = struct.unpack_from('<i', page, 24)
        tags, = struct.unpack_from('<H', page, 34)
        flags, = struct.unpack_from('<I', page, 36)
        if flags & 0x82 != 0x82 or tags == 0:
            continue
        nodes = []
        for i in range(tags):
            size, off = struct.unpack_from('<HH', page, page_size - 4 * (i + 1))
            if large:
                size &= 0x7FFF
                off &= 0x7FFF
                value = page[header + off:header + off + size]
                tag_flags = value[1] >> 5 if len(value) > 1 else 0
            else:
                tag_flags = off >> 13
                off &= 0x1FFF
                value = page[header + off:header + off + size]
            nodes.append((tag_flags, value))
        prefix = nodes[0][1] if not flags & 0x1 else b''
        for tag_flags, value in nodes[1:]:
            if tag_flags & 4:
                shared = struct.unpack_from('<H', value, 0)[0] & 0x1FFF
                length = struct.unpack_from('<H', value, 2)[0]
                key = prefix[:shared] + value[4:4 + length]
                body = value[4 + length:]
            else:
                length = struct.unpack_from('<H', value, 0)[0] & 0x1FFF
                key = value[2:2 + length]
                body = value[2 + length:]
            print('L %d %s %s' % (objid, key.hex(), body.hex()))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--lv':
        dump_long_value_pages(sys.argv[2])
        return
    if len(sys.argv) == 2 and sys.argv[1] == '--rtf':
        for line in sys.stdin:
            print(inflate_rtf(bytes.fromhex(line.strip())).hex())
        return
    if len(sys.argv) == 2 and sys.argv[1] == '--inflate':
        for line in sys.stdin:
            line = line.strip()
            print(inflate(bytes.fromhex(line)).hex())
        return
    import pyesedb
    f = pyesedb.open(sys.argv[1])
    out = sys.stdout
    for ti in range(f.number_of_tables):
        t = f.get_table(ti)
        out.write('T %s %s\n' % (t.name, t.template_name or '-'))
        for ci in range(t.number_of_columns):
            c = t.get_column(ci)
            out.write('C %d %d %s\n' % (c.identifier, c.type, c.name))
        for ri in range(t.number_of_records):
            r = t.get_record(ri)
            out.write('R %d\n' % ri)
            for vi in range(r.number_of_values):
                data = r.get_value_data(vi)
                flags = r.get_value_data_flags(vi)
                line = 'V %d %d %s' % (vi, flags, data.hex() if data else '-')
                if r.is_long_value(vi):
                    lv = r.get_value_data_as_long_value(vi)
                    lvdata = lv.get_data() if lv is not None else None
                    line += ' ' + (lvdata.hex() if lvdata else '-')
                out.write(line + '\n')


if __name__ == '__main__':
    main()
