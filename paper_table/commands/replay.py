"""velloran replay: live sessions on a wheel that deals spins recorded at a real table."""

import os

from .. import choice_report, runs
from ..options import needs
from ..recording import RecordedWheel, read_spins


def add_parser(subcommands):
    parser = subcommands.add_parser("replay", help="play live sessions on a wheel that deals "
                                                   "spins recorded at a real table")
    parser.add_argument("--spins", required=True, metavar="FILE",
                        help="the recorded results, 0-36, separated by commas or new lines "
                             "(# starts a comment); the first 13 are the table's history")
    # A folder of its own: a replay never replaces the summary of a run of play.
    runs.add_session_options(parser, default_sessions=1,
                             out=os.path.join("paper-sessions", "replay"))
    return parser


def run(args, velloran, out, err):
    """Sessions one after another at one table whose wheel deals the recording: each
    next session reads the last thirteen results the table has shown as its history."""
    needs("matplotlib", "tqdm")
    recorded = read_spins(args.spins)         # refused here, before any session
    settings, table_settings = runs.settings_of(args)
    runs.writable_folder(args.out)

    def sessions():
        wheel = RecordedWheel(recorded)
        for i in range(args.sessions):
            yield None, f"replay-{i + 1:03d}", wheel
            wheel = wheel.follow_on()

    results = runs.play_all(args, velloran, settings, table_settings, sessions(), out, err)
    if results and not results[-1].complete and len(results) < args.sessions:
        print(f"the recording ended during session {len(results)} of {args.sessions}; "
              "the rest were not played", file=out)
    name = os.path.basename(args.spins)
    choice = choice_report.of_replay(velloran, recorded, results, settings, table_settings,
                                     args.sessions) if results else None
    return runs.report(args, velloran, settings, table_settings, results, out,
                       runs.title(settings, table_settings, f"replaying {name}"), choice)
