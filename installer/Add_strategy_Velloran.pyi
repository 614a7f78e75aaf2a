"""Add_strategy_Velloran: importing it adds the strategy to the host's page (signatures)."""

import os as os
import sys as sys

def add_code_after_line(file_path: str, code_to_add: str, target_line: str) -> None: ...

code1: str
base_path: str
file_path_html: str
