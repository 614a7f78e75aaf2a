"""The command line: one module per command of `velloran`, each with
`add_parser(subcommands)`, which adds its sub-parser, and `run(args, velloran, out,
err)`, which runs it and returns the exit status (`paper_table.cli.COMMANDS` lists
them), plus what they share: `exits`, `option_types`, `option_groups`, `objectives`,
`json_output`, `words`, `progress`, `output_files`, `libraries` and
`session_runs` (a run of play or replay). The top: may import every other part.
"""
