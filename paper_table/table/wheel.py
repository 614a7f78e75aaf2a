"""The single-zero wheel and the street layout of the table."""

import itertools
import math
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


def parse_bias(text):
    """{number: weight} from "N:W[,N:W...]": number N comes up W times as often as
    a number without a weight. Raises ValueError with one line on a bad text."""
    bias = {}
    for part in text.split(","):
        part = part.strip()
        number, colon, weight = (piece.strip() for piece in part.partition(":"))
        if not colon or not number or not weight:
            raise ValueError(f"{part!r} is not NUMBER:WEIGHT (for example 17:5)")
        if not (number.isascii() and number.isdigit()) or int(number) > 36:
            raise ValueError(f"{part!r}: {number} is not a number from 0 to 36")
        try:
            factor = float(weight)
        except ValueError:
            factor = math.nan
        if not math.isfinite(factor) or factor <= 0:
            raise ValueError(f"{part!r}: the weight {weight} is not a positive finite number")
        if int(number) in bias:
            raise ValueError(f"number {int(number)} is given more than once")
        bias[int(number)] = factor
    if not math.isfinite(sum(bias.values())):
        raise ValueError("the weights add up to more than a float holds")
    return bias


def show_bias(bias):
    """The bias as the "N:W,..." text that `parse_bias` reads."""
    return ",".join(f"{number}:{weight:g}" for number, weight in sorted(bias.items()))


def bias_words(bias):
    """The bias as a person reads it: "7 x3, 17 x3" (number 7 comes up 3 times as often)."""
    return ", ".join(f"{number} x{weight:g}" for number, weight in sorted(bias.items()))


class Wheel:
    """A seeded single-zero wheel: the same seed gives the same spins. With a `bias`
    ({number: weight}) number N comes up weight times as often as an unweighted one."""

    def __init__(self, seed, bias=None):
        self._random = random.Random(seed)
        self._cumulative = None
        if bias:
            weights = [bias.get(number, 1) for number in NUMBERS]
            self._cumulative = list(itertools.accumulate(weights))

    def spin(self):
        if self._cumulative is None:
            return self._random.randrange(37)
        return self._random.choices(NUMBERS, cum_weights=self._cumulative)[0]
