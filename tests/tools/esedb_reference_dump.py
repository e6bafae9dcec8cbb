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
  E <text>                                            (libesedb failed here)
"""

import sys

import pyesedb

LONG_VALUE_FLAG = 0x04
MULTI_VALUE_FLAG = 0x08


def clean(text):
    return "" if text is None else str(text).replace("\t", " ").replace("\n", " ")


def hexof(data):
    return "-" if data is None else data.hex()


def dump_record(out, record):
    for i in range(record.number_of_values):
        flags = record.get_value_data_flags(i)
        try:
            data = record.get_value_data(i)
        except Exception as error:  # noqa: BLE001 - libesedb raises IOError and others
            out.write("E\tvalue %d: %s\n" % (i, clean(error)))
            continue
        out.write("V\t%d\t%d\t%s\n" % (i, flags, hexof(data)))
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
        for index in range(max(count, 0)):
            try:
                record = table.get_record(index)
            except Exception as error:  # noqa: BLE001
                out.write("E\trecord %d: %s\n" % (index, clean(error)))
                break
            out.write("R\t%d\n" % index)
            dump_record(out, record)
    database.close()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: esedb_reference_dump.py DATABASE\n")
        return 2
    dump(sys.argv[1], sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
