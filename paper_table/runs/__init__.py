"""Run folders and files: a run's own folder and run.json, files written whole or not at
all, manifests that prove what the paper table wrote, and folder locks.

The bottom of the package: imports only the standard library and `paper_table.errors`.
"""
