"""The options every command shares, in their groups: the player's settings and the
table simulation, the chips, wait, pace, time limit, chart, objective and JSON options.
A new command builds its options from these `add_*` helpers.
"""

from paper_table.commands.objectives import OBJECTIVES
from paper_table.commands.option_types import (chips, count, counts, mode, money_amount,
                                               positive_minutes, seconds_per_spin)
from paper_table.table.checks import CURRENCY, MODES

DEFAULT_CHIPS = "0.1,0.5,1,2.5,5,25,100,500"


def player_group(parser):
    """The argument group of the player's settings."""
    return parser.add_argument_group("player's settings",
                                     f"amounts are in the table's currency ({CURRENCY})")


def table_group(parser):
    """The argument group of what simulates the table and the host around it."""
    return parser.add_argument_group("table simulation", "the paper table stands in for the "
                                     "casino's table and the host program")


def add_base_unit_option(group, default=1, help_text=None):
    """--base-unit: the stake on each street at the start of a progression, made from
    the table's chips."""
    shown = "%(default)s" if default is not None else "none"
    group.add_argument("--base-unit", type=money_amount, default=default, metavar="AMOUNT",
                       help=(help_text or "the stake on each street at the start of a "
                             "progression, made from the table's chips")
                       + f" (default: {shown})")


def add_session_player_options(parser):
    """The player's settings of a live session: base unit, money, wait and mode; the
    group, for more."""
    player = player_group(parser)
    add_base_unit_option(player)
    add_money_options(player)
    add_wait_option(player)
    add_max_minutes_option(player)
    add_mode_option(player)
    return player


def add_money_options(group):
    """--balance, --goal and --max-loss, each an amount of money."""
    group.add_argument("--balance", type=money_amount, default=100, metavar="AMOUNT",
                       help="the money the session starts with (default: %(default)s)")
    group.add_argument("--goal", type=money_amount, default=20, metavar="AMOUNT",
                       help="profit at which the session stops as won, above 0 "
                            "(default: %(default)s)")
    group.add_argument("--max-loss", type=money_amount, default=50, metavar="AMOUNT",
                       help="loss beyond which no stake is made, at most the balance "
                            "(default: %(default)s)")


def add_grid_balance_option(group):
    """--balance of a grid of settings (advise, explore): its goals and max losses are
    shares of it."""
    group.add_argument("--balance", type=money_amount, required=True, metavar="AMOUNT",
                       help="the money a session starts with; goals run from 5%% to 100%% "
                            "of it and max losses from 10%% to 100%% (required, no default)")


def add_chip_options(group, street_limit_default, chips_help=None):
    """--chips and --street-limit: the table's chips and its largest stake on a street."""
    add_chips_option(group, *([chips_help] if chips_help else []))
    add_street_limit_option(group, street_limit_default)
    group.add_argument("--casino", default="Paper", metavar="NAME",
                       help="casino name handed to the strategy (default: %(default)s)")


# --chips means the same in every command: the table's denominations, from which each
# base unit is made; the commands that try chips try each one as a base unit.
CHIPS_MADE = "the table's chips, which make the base unit"
CHIPS_TRIED = "the table's chips, each tried as the base unit"


def add_chips_option(group, help_text=CHIPS_MADE):
    group.add_argument("--chips", type=chips, default=DEFAULT_CHIPS, metavar="LIST",
                       help=f"{help_text}, comma-separated (default: %(default)s)")


def add_street_limit_option(group, default):
    from paper_table.table.table import TableSettings

    shown = "the table's, " if default is None else ""
    group.add_argument("--street-limit", type=money_amount, default=default, metavar="AMOUNT",
                       help="largest stake the table takes on one street (default: "
                            f"{shown}{TableSettings().street_limit})")


def add_mode_option(group, default="Conservative", help_text=None):
    group.add_argument("--mode", type=mode, default=default, metavar="|".join(MODES),
                       help=help_text or "the strategy's level rules: Conservative or "
                                         "Normal, any letter case (default: %(default)s)")


def add_wait_option(group, several=False):
    """--wait: the losing streak, in spins, sat out before staking (with `several`, a
    comma-separated list of them). On a fair wheel it changes only the time."""
    if several:
        group.add_argument("--wait", type=counts, default=(0,), metavar="SPINS[,SPINS...]",
                           help="losing streaks, in spins, to sit out before staking, "
                                "comma-separated; waiting changes only the time and the "
                                "money per hour (default: 0)")
    else:
        group.add_argument("--wait", type=count, default=0, metavar="SPINS",
                           help="losing streak, in spins, to sit out before staking; 0 "
                                "stakes every spin (default: %(default)s)")


def add_chart_option(parser, what):
    """--chart FILE: where to draw `what`, in the format the suffix names."""
    parser.add_argument("--chart", metavar="FILE.png|svg|pdf", default=None,
                        help=f"write {what} to this file, as PNG, SVG or PDF by its suffix; "
                             "an existing file is replaced only when it is a chart of that "
                             "format (default: no chart)")


def add_pace_option(parser):
    from paper_table.table.table import TableSettings

    parser.add_argument("--seconds-per-spin", type=seconds_per_spin, metavar="SECONDS",
                        default=TableSettings().spin_seconds,
                        help="time one spin of the wheel takes, in seconds; every time figure "
                             "(minutes, hours, per hour) follows it (default: %(default)s, "
                             "the paper table's own pace)")


def add_max_minutes_option(group):
    """--max-minutes: a session also ends after this many minutes at the table."""
    group.add_argument("--max-minutes", type=positive_minutes, default=None, metavar="MINUTES",
                       help="a session also ends after this many minutes at the table, "
                            "waiting included: floor(MINUTES x 60 / seconds per spin) table "
                            "spins, its balance then final (default: no time limit)")


def add_optimise_option(parser, default="chance"):
    """--optimise chance|loss-per-hour|loss-per-session: what a recommendation makes
    best. `objective_key(name)` ranks solved cells by it."""
    parser.add_argument("--optimise", "--optimize", choices=OBJECTIVES, default=default,
                        metavar="|".join(OBJECTIVES),
                        help="what the recommended setting makes best: the chance of the "
                             "goal, the expected loss per hour or per session (default: "
                             "%(default)s)")


def add_json_option(parser, what="the answer"):
    parser.add_argument("--json", action="store_true",
                        help=f"print {what} as one JSON document instead of the tables "
                             "(keys in docs/commands.md; money as numbers; default: the "
                             "tables)")
