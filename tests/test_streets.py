import pytest

import Velloran


@pytest.mark.parametrize(
    "result, streets",
    [(0, [0, 1]), (1, [0, 2]), (2, [0, 1, 2]), (3, [1, 2]), (4, [3]), (19, [8]), (34, [13]),
     (35, [13]), (36, [13])],
)
def test_find_street_covers_every_street_of_the_number(result, streets):
    assert Velloran.find_street(result) == streets
