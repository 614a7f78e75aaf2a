"""velloran.log: the strategy's printed lines, labelled, between the table's own line
for every spin, kept in bounded size.

The strategy prints bare lists: on its first round the table's last thirteen results,
the street counter (fourteen numbers: the spins since each street 0-13 was last
credited) and the eight streets chosen; then the streets chosen again after every
result of a staked spin, and the whole list of results at every spin it waits. The
log names each list, and the table writes one line per spin of the wheel (its result,
what was staked on which streets, won or lost, the balance).

Since the whole list of results comes at every waiting spin, a log of every line
would grow with the square of the spins. A printed list longer than `LONG`
characters is kept as its first and last results and its length; the last such
list is written in full at the end of the log."""

import io

from paper_table.table import money

LONG = 200            # characters of a printed list kept as they are
SHOWN = 5             # results kept from each end of a shortened list
MOST_PENDING = 1 << 22   # characters of an unfinished line held before it is written
# The labels of the strategy's lists: its first three lines, then what follows.
FIRST_LABELS = ("the table's last 13 results, oldest first:",
                "street counter (spins since each street 0-13 was last credited):",
                "streets chosen:")
STREETS_LABEL = "streets chosen:"
RESULTS_LABEL = "waiting; results so far:"
STREETS_CHOSEN = 8


def _shortened(line):
    items = line[1:-1].split(", ")
    return (f"[{', '.join(items[:SHOWN])}, ..., {', '.join(items[-SHOWN:])}] "
            f"({len(items):,} results, shortened)")


class StrategyLog(io.TextIOBase):
    """A text stream that writes the lines it is given into `file`, shortening long
    printed lists (see the module); `close` writes the last of them in full and
    closes `file`."""

    def __init__(self, file):
        super().__init__()
        self.file = file
        self._pending = []
        self._pending_length = 0
        self.shortened = 0
        self.last_list = None
        self.lists = 0

    def writable(self):
        return True

    def write(self, text):
        *lines, rest = text.split("\n")
        for line in lines:
            self._pending.append(line)
            self._line("".join(self._pending))
            self._pending, self._pending_length = [], 0
        if rest:
            self._pending.append(rest)
            self._pending_length += len(rest)
            if self._pending_length > MOST_PENDING:
                self._line("".join(self._pending))
                self._pending, self._pending_length = [], 0
        return len(text)

    def _line(self, line):
        if line.startswith("[") and line.endswith("]"):
            label = self._label(line)
            if len(line) > LONG:
                self.shortened += 1
                self.last_list = line
                line = _shortened(line)
            line = f"{label} {line}"
        self.file.write(line + "\n")

    def _label(self, line):
        """What the strategy's printed list `line` is, by its place and its length."""
        self.lists += 1
        if self.lists <= len(FIRST_LABELS):
            return FIRST_LABELS[self.lists - 1]
        return STREETS_LABEL if line.count(",") == STREETS_CHOSEN - 1 else RESULTS_LABEL

    def spin(self, spin):
        """The table's line for one spin of the wheel (a `table.Spin`)."""
        streets = sorted(target for target in spin.layout if isinstance(target, int))
        if spin.staked:
            bet = (f"staked {money.show(spin.staked)} on streets "
                   f"{' '.join(map(str, streets))}, "
                   + (f"won: paid {money.show(spin.paid)}" if spin.paid else "lost"))
        else:
            bet = "no stake (waiting)"
        self.write(f"spin {spin.number}: result {spin.result}; {bet}; balance "
                   f"{money.show(spin.balance)}\n")

    def flush(self):
        if not self.file.closed:
            self.file.flush()

    def close(self):
        if self.closed:
            return
        if self._pending:
            self._line("".join(self._pending))
            self._pending = []
        if self.last_list is not None:
            self.file.write(f"# the last of the {self.shortened:,} lists shortened above, "
                            f"in full:\n{self.last_list}\n")
        self.file.close()
        super().close()
