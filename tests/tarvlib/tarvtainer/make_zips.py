"""Writes zip archives with Python's zipfile, independently of the code under test.

Usage: make_zips.py RECIPE.json
RECIPE: {"<zip path>": {"<entry name>": "<path of the entry's content>", ...}, ...}
Entries are deflated, in the order given.
"""
import json
import sys
import zipfile


def main():
    with open(sys.argv[1]) as f:
        recipe = json.load(f)
    for zip_path, entries in recipe.items():
        with zipfile.ZipFile(zip_path, "w", compression=zipfile.ZIP_DEFLATED) as archive:
            for name, content_path in entries.items():
                archive.write(content_path, arcname=name)


if __name__ == "__main__":
    main()
