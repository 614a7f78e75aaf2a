"""The street model: lookups, the street counter, the bet choice and the stakes."""

import pytest
from hypothesis import given, strategies as st

import Velloran

FRESH = [0] * 14


@pytest.mark.parametrize(
    "result, streets",
    [(0, [0, 1]), (1, [0, 2]), (2, [0, 1, 2]), (3, [1, 2]), (4, [3]), (6, [3]), (19, [8]),
     (34, [13]), (35, [13]), (36, [13])],
)
def test_find_street_gives_every_street_covering_the_number(result, streets):
    assert Velloran.find_street(result) == streets


@pytest.mark.parametrize("bad, error", [
    (-1, ValueError), (37, ValueError), (10**30, ValueError),
    ("3", TypeError), (3.0, TypeError), (None, TypeError), (True, TypeError),
])
def test_a_result_that_is_no_spin_is_refused(bad, error):
    for call in (lambda: Velloran.find_street(bad),
                 lambda: Velloran.find_street_for_count(bad, [], False),
                 lambda: Velloran.count_streets(bad, [], list(FRESH), False)):
        with pytest.raises(error, match="result"):
            call()


@pytest.mark.parametrize("result, bet_on_zero, street", [
    (1, True, 0), (2, True, 0), (3, True, 1),
    (1, False, 2), (2, False, 2), (3, False, 2),
    (19, True, 8), (19, False, 8), (4, False, 3), (36, True, 13),
])
def test_find_street_for_count(result, bet_on_zero, street):
    assert Velloran.find_street_for_count(result, [3, 3, 3], bet_on_zero) == street


def test_a_zero_is_credited_from_the_results_whatever_the_flag():
    assert Velloran.find_street_for_count(0, [5, 1], True) == 0
    assert Velloran.find_street_for_count(0, [5, 1], False) == 0
    assert Velloran.find_street_for_count(0, [5, 36], True) == 1


def test_the_flag_is_only_consulted_for_one_to_three():
    class Exploding:
        def __bool__(self):
            raise RuntimeError("flag read")

    assert Velloran.find_street_for_count(19, [], Exploding()) == 8
    assert Velloran.find_street_for_count(0, [1], Exploding()) == 0
    with pytest.raises(RuntimeError, match="flag read"):
        Velloran.find_street_for_count(2, [], Exploding())


@pytest.mark.parametrize("results, trio", [
    ([2, 0, 3, 0, 0], 1),   # newest first: 0, 0, 3, 0, 2 -> {3, 2}
    ([1, 3], 0),            # {3, 1}
    ([3, 3, 3], 1),         # {3}
    ([], 1),
    ([0, 4, 36, 17], 1),
    ([2, 1, 3, 3], 0),      # stops at {3, 1}; the older 2 is never reached
    ([1, 2], 0),
    ([2], 0),
    ([1], 0),
])
def test_check_recent_pair(results, trio):
    assert Velloran.check_recent_pair(results) == trio


def test_check_recent_pair_stops_walking_once_two_values_are_seen():
    # Older entries are never read, so even a bad one there does no harm.
    assert Velloran.check_recent_pair(["junk", 3, 1]) == 0
    with pytest.raises(TypeError, match="results"):
        Velloran.check_recent_pair(["junk", 3])


def test_count_streets_credits_one_street_and_ages_the_rest_in_place():
    counter = list(FRESH)
    returned = Velloran.count_streets(19, [19], counter, False)
    assert returned is counter
    assert counter == [1] * 8 + [0] + [1] * 5


@pytest.mark.parametrize("result, bet_on_zero, reset", [
    (2, True, 0), (1, True, 0), (3, True, 1), (3, False, 2), (2, False, 2),
])
def test_count_streets_credits_low_numbers_by_the_flag(result, bet_on_zero, reset):
    counter = list(range(14))
    Velloran.count_streets(result, [result], counter, bet_on_zero)
    assert counter == [0 if s == reset else s + 1 for s in range(14)]


def test_replaying_a_history_credits_a_zero_from_the_whole_list():
    history = [0, 5, 1]
    counter = list(FRESH)
    for result in history:
        counter = Velloran.count_streets(result, history, counter, False)
    assert counter[:4] == [2, 3, 0, 1]
    assert counter[4:] == [3] * 10


def test_count_streets_reads_and_changes_only_the_first_fourteen_entries():
    counter = list(FRESH) + ["not a counter", 7]
    Velloran.count_streets(19, [19], counter, False)
    assert counter[14:] == ["not a counter", 7]


@pytest.mark.parametrize("counter, error", [
    ([0] * 13, IndexError),
    ([0] * 7 + ["x"] + [0] * 6, TypeError),
    ([0] * 7 + [1.5] + [0] * 6, TypeError),
    ([0] * 7 + [2**70] + [0] * 6, OverflowError),
])
def test_a_bad_counter_is_refused_and_left_as_it_was(counter, error):
    before = list(counter)
    with pytest.raises(error):
        Velloran.count_streets(19, [19], counter, False)
    assert counter == before


class LoggedCounter(list):
    """A counter that sees every read and write as its own item methods."""

    def __init__(self, values):
        super().__init__(values)
        self.log = []

    def __getitem__(self, index):
        self.log.append(("get", index))
        return super().__getitem__(index)

    def __setitem__(self, index, value):
        self.log.append(("set", index, value))
        super().__setitem__(index, value)


def test_count_streets_reads_and_writes_a_list_subclass_through_its_item_methods():
    counter = LoggedCounter(FRESH)
    Velloran.count_streets(19, [19], counter, False)
    assert counter.log == ([("get", s) for s in range(14)]
                           + [("set", s, 0 if s == 8 else 1) for s in range(14)])


def test_count_streets_needs_a_list_it_can_change():
    with pytest.raises(TypeError, match="counter_streets"):
        Velloran.count_streets(19, [19], tuple(FRESH), False)


@pytest.mark.parametrize("counter, streets", [
    ([0] * 14, [2, 3, 4, 5, 6, 7, 8, 9]),
    ([5, 3, 0, 1, 1, 2, 2, 2, 4, 4, 6, 7, 9, 9], [1, 3, 4, 5, 6, 7, 8, 9]),
    ([1, 1, 3, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2], [1, 3, 4, 5, 6, 7, 8, 9]),
    ([9, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], [2, 3, 4, 5, 6, 7, 8, 9]),
    ([20, 20, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10], [3, 4, 5, 6, 7, 8, 9, 10]),
    ([3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1], [3, 4, 5, 6, 7, 8, 9, 10]),
    ([9, 9, 0] + [4] * 11, [2, 3, 4, 5, 6, 7, 8, 9]),
    ([0, 5, 5, 9, 9, 9, 9, 1, 1, 1, 1, 1, 1, 1], [0, 7, 8, 9, 10, 11, 12, 13]),
    ([2, 1, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3], [1, 3, 4, 5, 6, 7, 8, 9]),  # v2 smallest
])
def test_bet_on_streets(counter, streets):
    before = list(counter)
    assert Velloran.bet_on_streets(counter) == streets
    assert counter == before


@given(st.lists(st.integers(min_value=0, max_value=2**62), min_size=14, max_size=14))
def test_any_counter_gives_eight_ascending_streets_with_one_zero_group_street_at_most(counter):
    streets = Velloran.bet_on_streets(counter)
    assert len(streets) == 8
    assert streets == sorted(set(streets))
    assert all(0 <= s <= 13 for s in streets)
    assert len({0, 1, 2} & set(streets)) <= 1


def test_bet_on_streets_needs_fourteen_counters():
    with pytest.raises(IndexError):
        Velloran.bet_on_streets([0] * 13)


@pytest.mark.parametrize("level, stake", [
    (1, 8), (2, 16), (3, 32), (6, 256), (10, 4096), (100, 8 * 2**99),
    (0, 4.0), (-1, 2.0), (-3, 0.5), (-1100, 0.0),
])
def test_bet_amount_per_level_is_exact_with_pythons_types(level, stake):
    value = Velloran.bet_amount_per_level(level)
    assert value == stake
    assert type(value) is type(stake)


def test_bet_amount_per_level_matches_python_at_the_edge_of_the_float_range():
    for level in range(-1080, -1060):
        assert Velloran.bet_amount_per_level(level) == 8 * 2 ** (level - 1)


@pytest.mark.parametrize("bad, error", [
    (1.0, TypeError), ("1", TypeError), (None, TypeError), (True, TypeError),
    (2**40, OverflowError), (10**30, OverflowError),
])
def test_bet_amount_per_level_refuses_what_is_no_level(bad, error):
    with pytest.raises(error, match="Level"):
        Velloran.bet_amount_per_level(bad)
