#!/usr/bin/env python3
"""Prints the value stored under a key in WebKit's local storage file of an origin
(SQLite, table ItemTable(key, value), values UTF-16LE); prints nothing when absent."""
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1], timeout=5)
row = db.execute('SELECT value FROM ItemTable WHERE key = ?', (sys.argv[2],)).fetchone()
if row is not None:
    value = row[0]
    print(value.decode('utf-16-le') if isinstance(value, bytes) else value)
