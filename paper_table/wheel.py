"""The single-zero wheel and the street layout of the table."""

import random

NUMBERS = range(37)
BLACK = frozenset({2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35})


def street_numbers(street):
    """The three numbers of a street index 0-13 (0 and 1 are the zero trios)."""
    if street == 0:
        return (0, 1, 2)
    if street == 1:
        return (0, 2, 3)
    if 2 <= street <= 13:
        first = 3 * street - 5
        return (first, first + 1, first + 2)
    raise ValueError(f"street index must be 0-13, not {street!r}")


def street_of_code(code):
    """The street index that a triple code names: 120, 230 or a row 1-12."""
    if isinstance(code, bool) or not isinstance(code, int):
        raise TypeError(f"triple code must be an int, not {type(code).__name__}")
    if code == 120:
        return 0
    if code == 230:
        return 1
    if 1 <= code <= 12:
        return code + 1
    raise ValueError(f"unknown triple code {code}: expected 1-12, 120 or 230")


def code_of_street(street):
    """The triple code of a street index 0-13."""
    street_numbers(street)  # validates
    return {0: 120, 1: 230}.get(street, street - 1)


class Wheel:
    """A seeded single-zero wheel: the same seed gives the same spins."""

    def __init__(self, seed):
        self._random = random.Random(seed)

    def spin(self):
        return self._random.randrange(37)
