"""Classic betting systems written out independently of the engine: the stake each
counter asks for, a session's step in Python's own float arithmetic and round(x, 2),
a sparse linear solve of the session's chain (scipy's LU), and a player on a seeded wheel."""

import numpy as np
import scipy.sparse
import scipy.sparse.linalg

SYSTEMS = ("flat", "martingale", "dalembert", "fibonacci", "paroli")
BETS = (24, 18, 12, 1)
# The numbers each bet covers on the paper table's wheel: two dozens, red, the first
# dozen, one number. On a fair wheel any such set of the same size gives the same odds.
RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
COVERED = {24: frozenset(range(1, 25)), 18: RED, 12: frozenset(range(1, 13)),
           1: frozenset({17})}


def fibonacci(i):
    a, b = 1, 1
    for _ in range(i):
        a, b = b, a + b
    return a


def units(system, counter):
    return {"flat": lambda: 1, "martingale": lambda: 2 ** counter,
            "dalembert": lambda: counter, "fibonacci": lambda: fibonacci(counter),
            "paroli": lambda: 2 ** counter}[system]()


def first_counter(system):
    return 1 if system == "dalembert" else 0


def next_counter(system, counter, won):
    if system == "flat":
        return 0
    if system == "martingale":
        return 0 if won else counter + 1
    if system == "dalembert":
        return max(counter - 1, 1) if won else counter + 1
    if system == "fibonacci":
        return max(counter - 2, 0) if won else counter + 1
    return (counter + 1) % 3 if won else 0   # paroli: three wins, then one unit again


def session_rules(system, bet, base_unit, initial_balance, goal, max_loss,
                  street_limit=None):
    """(start, step): step(state) gives ("end", kind) or ("play", win, loss, stake)."""
    unit = round(8 * base_unit, 2)
    positions = 8 if bet == 24 else 1
    initial = round(initial_balance, 2)
    floor = initial - round(max_loss, 2)
    line = initial + round(goal, 2)

    def step(state):
        balance, counter = state
        stake = round(units(system, counter) * unit, 2)
        if not balance < line:
            return ("end", "goal")
        if not balance >= floor + stake:
            return ("end", "loss_limit")
        if street_limit is not None and round(stake / positions, 2) > street_limit:
            return ("end", "table_limit")
        after = round(balance - stake, 2)
        credit = round(12 * stake / 8, 2) if bet == 24 else round(36 / bet * stake, 2)
        return ("play", (round(after + credit, 2), next_counter(system, counter, True)),
                (after, next_counter(system, counter, False)), stake)

    return (initial, first_counter(system)), step


def solve(system, bet, *settings, street_limit=None):
    """The exact odds of the session by a direct linear solve of its chain."""
    start, step = session_rules(system, bet, *settings, street_limit=street_limit)
    win = bet / 37
    steps, queue = {start: step(start)}, [start]
    while queue:
        state = queue.pop()
        answer = steps[state]
        if answer[0] == "play":
            for successor in answer[1:3]:
                if successor not in steps:
                    steps[successor] = step(successor)
                    queue.append(successor)
    playing = [s for s, answer in steps.items() if answer[0] == "play"]
    place = {s: i for i, s in enumerate(playing)}
    odds = {"goal": 0.0, "loss_limit": 0.0, "table_limit": 0.0, "expected_profit": 0.0,
            "expected_spins": 0.0, "states": len(steps), "final_balances": {},
            "largest_stake": max((steps[s][3] for s in playing), default=0)}

    def end(state, p):
        kind = steps[state][1]
        odds[kind] += p
        odds["final_balances"][state[0]] = odds["final_balances"].get(state[0], 0) + p
        odds["expected_profit"] += p * (state[0] - start[0])

    if not playing:
        end(start, 1.0)
        return odds
    rows, columns, chances = [], [], []
    for s in playing:
        for successor, p in ((steps[s][1], win), (steps[s][2], 1 - win)):
            if successor in place:
                rows.append(place[s])
                columns.append(place[successor])
                chances.append(p)
    n = len(playing)
    q = scipy.sparse.csc_matrix((chances, (rows, columns)), shape=(n, n))
    source = np.zeros(n)
    source[place[start]] = 1
    visits = scipy.sparse.linalg.spsolve((scipy.sparse.identity(n, format="csc") - q).T.tocsc(),
                                         source)
    odds["expected_spins"] = float(visits.sum())
    for s in playing:
        for successor, p in ((steps[s][1], win), (steps[s][2], 1 - win)):
            if successor not in place:
                end(successor, visits[place[s]] * p)
    return odds


def play(system, bet, wheel, *settings, street_limit=None):
    """(ending, final balance) of one session on `wheel` (a paper table wheel)."""
    state, step = session_rules(system, bet, *settings, street_limit=street_limit)
    while True:
        answer = step(state)
        if answer[0] == "end":
            return answer[1], state[0]
        state = answer[1] if wheel.spin() in COVERED[bet] else answer[2]
