"""velloran.log, the strategy's printed lines, kept in bounded size.

While it waits, the strategy prints the whole list of the table's results at every
spin, so a log of every line would grow with the square of the spins. A printed
list longer than `LONG` characters is kept as its first and last results and its
length; the last such list is written in full at the end of the log."""

import io

LONG = 200            # characters of a printed list kept as they are
SHOWN = 5             # results kept from each end of a shortened list
MOST_PENDING = 1 << 22   # characters of an unfinished line held before it is written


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
        if len(line) > LONG and line.startswith("[") and line.endswith("]"):
            self.shortened += 1
            self.last_list = line
            line = _shortened(line)
        self.file.write(line + "\n")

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
