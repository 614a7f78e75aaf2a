"""A session's story: spin_by_spin.csv and velloran.log let a player follow, spin by
spin, which streets were chosen and why, what was staked and what happened."""

import csv

import Velloran
from paper_table import SessionSettings, TableSettings, play_session
from paper_table.table import money
from paper_table.table.session_story import HEADER
from paper_table.table.wheel import street_numbers


def test_the_spin_by_spin_table_agrees_with_the_sessions_record(tmp_path):
    # A wait gives spins sat out and a progression; base unit 0.5 gives levels in cents.
    settings = SessionSettings(base_unit=0.5, wait=2, goal=10, max_loss=30)
    result = play_session(Velloran, settings, TableSettings(charts=False), 7, str(tmp_path),
                          "s1")
    with open(tmp_path / "s1" / "spin_by_spin.csv", newline="", encoding="utf-8") as file:
        header, *rows = list(csv.reader(file))
    assert tuple(header) == HEADER
    rows = [dict(zip(header, row)) for row in rows]
    spins = result.table.spins
    assert [int(row["table_spin"]) for row in rows] == [spin.number for spin in spins]
    assert {row["phase"] for row in rows} == {"waiting", "staked"}
    for row, spin in zip(rows, spins):
        streets = [int(s) for s in row["streets"].split()]
        counter = [int(n) for n in row["counter"].split()]
        # The counter shown is the one that chose the streets in force.
        assert len(counter) == 14 and Velloran.bet_on_streets(counter) == streets
        assert row["numbers"].split() == ["-".join(map(str, street_numbers(s)))
                                          for s in streets]
        assert int(row["result"]) == spin.result
        assert row["balance"] == money.show(spin.balance)
        hit = any(s in streets for s in Velloran.find_street(spin.result))
        if spin.staked:
            assert streets == sorted(spin.layout)
            per_street = money.to_cents(float(row["stake_per_street"]))
            assert per_street == 50 * 2 ** (int(row["level"]) - 1)
            assert money.to_cents(float(row["stake"])) == 8 * per_street == spin.staked
            assert row["outcome"] == ("won" if hit else "lost") and hit == (spin.paid > 0)
        else:
            assert (row["stake"], row["level"]) == ("0.00", "")
            assert row["outcome"] == ("hit" if hit else "missed")
    assert rows[-1]["balance"] == money.show(money.to_cents(result.balance))

    log = (tmp_path / "s1" / "velloran.log").read_text(encoding="utf-8").splitlines()
    assert log[0].startswith("the table's last 13 results, oldest first: [")
    assert log[1].startswith("street counter (spins since each street 0-13 was last "
                             "credited): [")
    told = [line for line in log if line.startswith("spin ")]
    assert len(told) == len(spins)
    staked = next(spin for spin in spins if spin.staked)
    assert (f"spin {staked.number}: result {staked.result}; staked "
            f"{money.show(staked.staked)} on streets") in told[staked.number - 1]

