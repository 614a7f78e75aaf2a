"""Any argument, no crash: the street model and the settings functions."""

import gc
import sys
import tracemalloc

from hypothesis import given, settings

import Velloran
from hostile import counters, outcome, values

FUZZ = settings(max_examples=300, deadline=None)


@FUZZ
@given(values)
def test_one_parameter_functions_take_any_value(value):
    for function in (Velloran.find_street, Velloran.check_recent_pair, Velloran.bet_on_streets,
                     Velloran.bet_amount_per_level, Velloran.process_data):
        outcome(lambda: function(value))


@FUZZ
@given(values, values, values)
def test_find_street_for_count_takes_any_values(result, results, bet_on_zero):
    outcome(lambda: Velloran.find_street_for_count(result, results, bet_on_zero))


@FUZZ
@given(values, values, counters, values)
def test_count_streets_takes_any_values_and_changes_all_or_nothing(result, results, counter,
                                                                    bet_on_zero):
    before = list(counter)
    answer = outcome(lambda: Velloran.count_streets(result, results, counter, bet_on_zero))
    if isinstance(answer, Exception):
        assert counter == before or counter is before
    else:
        assert answer is counter


@FUZZ
@given(counters)
def test_bet_on_streets_takes_counters_of_any_length(counter):
    answer = outcome(lambda: Velloran.bet_on_streets(counter))
    if not isinstance(answer, Exception):
        assert len(answer) == 8


def test_street_functions_keep_reference_counts_and_memory_flat():
    results = [19, 0, 5, 32, 1, 14, 27, 8, 36, 3, 22, 11, 17]
    counter = [0] * 14
    marker = object()
    tracked = (results, counter, marker)
    before = [sys.getrefcount(value) for value in tracked]

    def round_of_calls():
        for result in results:
            Velloran.find_street(result)
            Velloran.find_street_for_count(result, results, marker)
            Velloran.count_streets(result, results, counter, False)
            Velloran.bet_on_streets(counter)
            Velloran.check_recent_pair(results)
        Velloran.bet_amount_per_level(70)
        Velloran.bet_amount_per_level(-5)
        Velloran.process_data({"wait": marker})
        try:
            Velloran.count_streets(99, results, counter, False)
        except ValueError:
            pass

    for _ in range(200):  # warm-up: caches and free lists settle
        round_of_calls()
    gc.collect()
    tracemalloc.start()
    start, _ = tracemalloc.get_traced_memory()
    for _ in range(8000):  # about 100,000 calls of the street functions
        round_of_calls()
    gc.collect()
    end, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert [sys.getrefcount(value) for value in tracked] == before
    assert end - start < 64 * 1024, f"memory grew by {end - start} bytes"
