"""velloran replay: live sessions on a wheel that deals spins recorded at a real table."""

import os

from paper_table.commands import session_runs as runs
from paper_table.commands.libraries import needs
from paper_table.commands.option_types import count
from paper_table.table.recording import RecordedWheel, read_spins


def add_parser(subcommands):
    parser = subcommands.add_parser("replay", help="play live sessions on a wheel that deals "
                                                   "spins recorded at a real table")
    parser.add_argument("--spins", required=True, metavar="FILE",
                        help="the recorded results, 0-36, separated by commas or new lines "
                             "(# starts a comment), one line of them or one a line; the first "
                             "13 are the table's history (required)")
    parser.add_argument("--column", type=lambda text: count(text, 1), metavar="N",
                        help="read column N (from 1) of a CSV table (quoted fields may hold "
                             "commas): its first non-empty line is the header, even one "
                             "starting with #, and every later row must hold a result in "
                             "column N (default: the file is a list of results)")
    runs.add_session_options(parser, default_sessions=1)
    return parser


def run(args, velloran, out, err):
    """Sessions one after another at one table whose wheel deals the recording: each
    next session reads the last thirteen results the table has shown as its history."""
    needs("matplotlib", "numpy", "plotly", "scipy", "tqdm")
    recorded = read_spins(args.spins, args.column)         # refused here, before any session
    setting = runs.setting_of(args)
    views = runs.views_of(setting, args)
    from paper_table.show import choice_report     # numpy, scipy: once the settings pass

    def sessions(folder):
        wheel = RecordedWheel(recorded)
        for i in range(args.sessions):
            yield None, runs.session_name("replay", i + 1, args.sessions), wheel
            wheel = wheel.follow_on()

    record = runs.play_run(args, velloran, setting, views, "replay-{stamp}",
                           f"replaying {os.path.basename(args.spins)}", sessions, out, err,
                           lambda record: choice_report.of_replay(velloran, recorded,
                                                                  args.sessions, record))
    if record.results and not record.results[-1].complete and \
            len(record.results) < args.sessions:
        print(f"the recording ended during session {len(record.results)} of "
              f"{args.sessions}; the rest were not played", file=err if args.json else out)
    return runs.report(record, out, args.json)
