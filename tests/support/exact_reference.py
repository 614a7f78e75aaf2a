"""An independent computation of a session's exact odds, in rational arithmetic.

The session is stepped with Python's own float arithmetic and round(x, 2), as the
host's Python would play it; the chain of its states is then solved exactly with
fractions. Meant for small settings (a few dozen states).
"""

from fractions import Fraction

WIN, LOSS = Fraction(24, 37), Fraction(13, 37)
# While the stake rounds to 0.00 a loss raises Level and a win lowers it: the walk
# ever climbs one Level with probability (13/37) / (24/37).
CLIMB = Fraction(13, 24)


def session_rules(base_unit, initial_balance, goal, max_loss, mode=None, street_limit=None):
    """(start, step): step(state) gives ("end", kind), ("play", win, loss) or
    ("frozen", climb_state, chance)."""
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)

    def stake(level):
        if mode is None:
            return 8 * base_unit * 2 ** level
        return round(8 * 2 ** (level - 1) * base_unit, 2)

    def step(state):
        balance, high, level = state
        bet = stake(level)
        fits = balance >= initial_balance - max_loss + bet
        below_goal = balance < initial_balance + goal
        within_table = mode is None or street_limit is None or round(bet / 8, 2) <= street_limit
        if not (fits and below_goal and within_table):
            return ("end", "goal" if not below_goal else "loss_limit" if not fits
                    else "table_limit")
        if bet == 0:
            first = level + 1
            while stake(first) == 0:
                first += 1
            return ("frozen", (balance, high, first), CLIMB ** (first - level))
        after = round(balance - bet, 2)
        won = round(after + round(12 * bet / 8, 2), 2)
        if mode is None:
            win = (won, won, 0) if won >= high else (won, high, level)
        else:
            conservative = mode == "Conservative"
            new_high, new_level = high, level
            if won >= high and (conservative or won > initial_balance):
                new_high, new_level = won, 1
            if won < new_high and conservative:
                new_level -= 1
            win = (won, new_high, new_level)
        return ("play", win, (after, high, level + 1))

    start = (initial_balance, initial_balance, 0 if mode is None else 1)
    return start, step, initial_balance


def exact_odds(*settings):
    start, step, initial_balance = session_rules(*settings)
    index, states, steps = {start: 0}, [start], []
    for state in states:
        if state[2] == "endless":
            steps.append(("end", "endless", []))
            continue
        done = step(state)
        if done[0] == "play":
            edges = [(done[1], WIN), (done[2], LOSS)]
        elif done[0] == "frozen":
            edges = [(done[1], done[2]), ((state[0], state[1], "endless"), 1 - done[2])]
        else:
            edges = []
        for target, _ in edges:
            if target not in index:
                index[target] = len(states)
                states.append(target)
        steps.append((done[0], done[1] if done[0] == "end" else None,
                      [(index[t], p) for t, p in edges]))

    # Visits: N = e_start + Q^T N, solved by Gauss-Jordan elimination on fractions.
    n = len(states)
    rows = [[Fraction(int(i == j)) for j in range(n)] + [Fraction(int(i == 0))]
            for i in range(n)]
    for source, (_, _, edges) in enumerate(steps):
        for target, p in edges:
            rows[target][source] -= p
    for col in range(n):
        pivot = next(r for r in range(col, n) if rows[r][col] != 0)
        rows[col], rows[pivot] = rows[pivot], rows[col]
        lead = rows[col][col]
        rows[col] = [value / lead for value in rows[col]]
        for r in range(n):
            if r != col and rows[r][col] != 0:
                factor = rows[r][col]
                rows[r] = [a - factor * b for a, b in zip(rows[r], rows[col])]
    visits = [row[-1] for row in rows]

    odds = dict(goal=Fraction(0), loss_limit=Fraction(0), table_limit=Fraction(0),
                endless=Fraction(0), expected_spins=Fraction(0), states=n)
    # Waits of a live session: before its first stake and after each win followed
    # by another stake (at 0.00 too).
    odds["expected_waits"] = Fraction(int(steps[0][0] != "end"))
    finals = {}
    for state, done, visit in zip(states, steps, visits):
        if done[0] == "play":
            odds["expected_spins"] += visit
            if steps[done[2][0][0]][0] != "end":
                odds["expected_waits"] += visit * WIN
        elif done[0] == "end":
            odds[done[1]] += visit
            finals[state[0]] = finals.get(state[0], 0) + visit
    odds["final_balances"] = sorted(finals.items())
    odds["expected_profit"] = sum(Fraction(b) * p for b, p in finals.items()) - Fraction(
        initial_balance)
    odds["has_cycle"] = has_cycle(steps)
    return odds


def has_cycle(steps):
    """True when some state can come back to itself."""
    colour = [0] * len(steps)

    def visit(v):
        colour[v] = 1
        for target, _ in steps[v][2]:
            if colour[target] == 1 or (colour[target] == 0 and visit(target)):
                return True
        colour[v] = 2
        return False

    return visit(0)
