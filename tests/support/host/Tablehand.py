"""Stand-in for the host's table-automation module.

Every operation has the host's parameters, records its call in `calls` as
(name, args, kwargs) and answers from `answers[name]`: a callable is called
with the same arguments, an iterator yields the next answer, anything else is
returned as it is. Operations without an answer return None.
"""

calls = []
answers = {}


def reset():
    calls.clear()
    answers.clear()


def _answer(name, *args, **kwargs):
    calls.append((name, args, kwargs))
    answer = answers.get(name)
    if callable(answer):
        return answer(*args, **kwargs)
    if hasattr(answer, "__next__"):
        return next(answer)
    return answer


def names():
    """The names of the operations called so far, in order."""
    return [name for name, _, _ in calls]


def bet_time_closed(casino, table):
    return _answer("bet_time_closed", casino, table)


def can_I_bet(casino, table):
    return _answer("can_I_bet", casino, table)


def result_check(casino, table, position):
    return _answer("result_check", casino, table, position)


def max_bets(casino, table):
    return _answer("max_bets", casino, table)


def is_light(casino, table):
    return _answer("is_light", casino, table)


def get_base_units(casino, table, currency):
    return _answer("get_base_units", casino, table, currency)


def click_at(x, y):
    return _answer("click_at", x, y)


def click_at_base_unit(casino, table, currency, base_unit, balance, initial_balance, version):
    return _answer("click_at_base_unit", casino, table, currency, base_unit, balance,
                   initial_balance, version)


def click_on_triple(casino, table, code):
    return _answer("click_on_triple", casino, table, code)


def click_at_double(casino, table, initial_balance, version):
    return _answer("click_at_double", casino, table, initial_balance, version)


def click_on_black(casino, table):
    return _answer("click_on_black", casino, table)


def click_at_undo(casino, table, balance, initial_balance):
    return _answer("click_at_undo", casino, table, balance, initial_balance)


def optimize_bet_placement(casino, table, currency, streets, bet_amount, version):
    return _answer("optimize_bet_placement", casino, table, currency, streets, bet_amount, version)


def find_best_combination(casino, table, currency, amount, version):
    return _answer("find_best_combination", casino, table, currency, amount, version)


def mute(casino, table):
    return _answer("mute", casino, table)


def speak_message():
    return _answer("speak_message")


def format_time(seconds):
    return _answer("format_time", seconds)


def save_balance(values):
    return _answer("save_balance", values)


def save_data(record):
    return _answer("save_data", record)


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
               goal, total_time, strategy, *, from_addr):
    return _answer("send_email", casino, table, to_addr, result, currency, base_unit,
                   initial_balance, balance, goal, total_time, strategy, from_addr=from_addr)
