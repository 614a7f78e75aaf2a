"""One module per command of `velloran`: each has `add_parser(subcommands)`, which adds
its sub-parser, and `run(args, velloran, out, err)`, which runs it and returns the exit
status. `paper_table.cli.COMMANDS` lists them."""
