"""A plain-Python live session, written straight from the rules of the betting round,
the chip placement, the waiting phase and the report, with the loop that charges
only placed stakes and settles each exactly once. The end-to-end test plays it on
a paper table with the same seed as the compiled session and compares the two.

It uses the module's street functions (find_street, count_streets,
bet_on_streets, bet_amount_per_level), which have tests of their own.
"""

import datetime


def _code(street):
    return {0: 120, 1: 230}.get(street, street - 1)


def wait_for_n_losses(V, host, time, casino, table, currency, initial_balance, balance, version,
                      results, wait, streets, counter_streets, bet_on_zero):
    Tablehand = host["Tablehand"]
    cons_losses = 0
    while True:
        if not Tablehand.bet_time_closed(casino, table):
            continue
        if not Tablehand.can_I_bet(casino, table):
            continue
        result = Tablehand.result_check(casino, table, 1)
        if any(s in streets for s in V.find_street(result)):
            cons_losses = 0
        else:
            cons_losses += 1
        results.append(result)
        print(results)
        counter_streets = V.count_streets(result, results, counter_streets, bet_on_zero)
        streets = V.bet_on_streets(counter_streets)
        bet_on_zero = 0 in streets or 1 in streets
        if cons_losses == wait:
            return results, counter_streets, streets, bet_on_zero
        units = Tablehand.get_base_units(casino, table, currency)
        Tablehand.click_at_base_unit(casino, table, currency, min(units), balance,
                                     initial_balance, version)
        Tablehand.click_on_black(casino, table)
        time.sleep(0.1)
        Tablehand.click_at_undo(casino, table, balance, initial_balance)


def place_chips(host, time, casino, table, currency, version, balance, initial_balance,
                bet_amount, streets):
    Tablehand = host["Tablehand"]
    args = (casino, table, currency, 8, round(bet_amount, 2), version)
    if Tablehand.optimize_bet_placement(*args) == "Old way":
        counts = Tablehand.find_best_combination(casino, table, currency,
                                                 round(bet_amount / 8, 2), version)
        for chip, count in counts.items():
            Tablehand.click_at_base_unit(casino, table, currency, chip, balance,
                                         initial_balance, version)
            for street in streets:
                for _ in range(count):
                    Tablehand.click_on_triple(casino, table, _code(street))
                    time.sleep(0.05)
        return
    bets, doubles = Tablehand.optimize_bet_placement(*args)
    for i in range(len(bets)):
        if bets[i] != 0:
            Tablehand.click_at_base_unit(casino, table, currency, bets[i], balance,
                                         initial_balance, version)
            for street in streets:
                Tablehand.click_on_triple(casino, table, _code(street))
                time.sleep(0.05)
        if doubles[i] != 0:
            for _ in range(doubles[i]):
                Tablehand.click_at_double(casino, table, initial_balance, version)
                time.sleep(0.5)


def live_session(V, host, time, casino, table, currency, base_unit, initial_balance, goal,
                 max_loss, number, to_addr, version, liveStats, from_addr, rounds):
    """One session; `rounds` receives (streets, bet_amount) of every staked round."""
    Tablehand, Live_Graph = host["Tablehand"], host["Live_Graph"]
    start = time.time()
    wait, mode = number[0], number[1]
    screen_width, screen_height = host["pyautogui"].size()
    initial_balance = round(initial_balance, 2)
    initial_balance_1 = round(initial_balance, 2)
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    scan, Level, spin, first_round = True, 1, 1, True
    counter_streets, bet_on_zero = [0] * 14, False
    results, spins, balances = [], [], []
    max_street = Tablehand.max_bets(casino, table)[3]
    bet_amount = round(V.bet_amount_per_level(Level) * base_unit, 2)
    mute_called = message_told = False
    while Tablehand.is_light(casino, table):
        if not mute_called:
            Tablehand.mute(casino, table)
            mute_called = True
        if not message_told:
            Tablehand.speak_message()
            time.sleep(7)
            Tablehand.speak_message()
            message_told = True
    live_graph = None
    if liveStats:
        live_graph = Live_Graph.LiveGraph("Live Stats", "Velloran", "assets/Tablehand_logo.ico",
                                          initial_balance)
        live_graph.update_graph("Velloran", [0], [initial_balance], 0)
        live_graph.keep_alive()

    pending = False
    streets = None
    while pending or (balance >= initial_balance - max_loss + bet_amount
                      and balance < initial_balance + goal
                      and round(bet_amount / 8, 2) <= max_street):
        if not pending:
            if not Tablehand.can_I_bet(casino, table):
                continue
            spins.append(spin - 1)
            balances.append(balance)
            if liveStats:
                live_graph.update_graph("Velloran", spins, balances, bet_amount)
                live_graph.keep_alive()
            Tablehand.click_at(screen_width / 2, screen_height / 2)
            time.sleep(0.01)
            Tablehand.click_at(screen_width / 2, screen_height / 2)
            if first_round:
                for i in range(13, 0, -1):
                    results.append(Tablehand.result_check(casino, table, i))
                    time.sleep(0.1)
                print(results)
                for result in results:
                    counter_streets = V.count_streets(result, results, counter_streets,
                                                      bet_on_zero)
                print(counter_streets)
                streets = V.bet_on_streets(counter_streets)
                bet_on_zero = 0 in streets or 1 in streets
                print(streets)
                first_round = False
            if scan and wait > 0:
                results, counter_streets, streets, bet_on_zero = wait_for_n_losses(
                    V, host, time, casino, table, currency, initial_balance, balance, version,
                    results, wait, streets, counter_streets, bet_on_zero)
            place_chips(host, time, casino, table, currency, version, balance, initial_balance,
                        bet_amount, streets)
            rounds.append((list(streets), bet_amount))
            balance = round(balance - round(bet_amount, 2), 2)
            pending = True
        if Tablehand.bet_time_closed(casino, table) and Tablehand.can_I_bet(casino, table):
            spin += 1
            result = Tablehand.result_check(casino, table, 1)
            results.append(result)
            if any(s in streets for s in V.find_street(result)):
                scan = True
                balance = round(balance + round(12 * bet_amount / 8, 2), 2)
                if balance >= initial_balance_1:
                    if mode == "Conservative" or balance > initial_balance:
                        initial_balance_1 = balance
                        Level = 1
                else:
                    if mode == "Conservative":
                        Level -= 1
            else:
                scan = False
                Level += 1
            counter_streets = V.count_streets(result, results, counter_streets, bet_on_zero)
            streets = V.bet_on_streets(counter_streets)
            bet_on_zero = 0 in streets or 1 in streets
            print(streets)
            bet_amount = round(V.bet_amount_per_level(Level) * base_unit, 2)
            pending = False

    spins.append(spin)
    balances.append(balance)
    if liveStats:
        live_graph.update_graph("Velloran", spins, balances, 0)
        live_graph.keep_alive()
    if balance >= initial_balance + goal:
        outcome = "Won"
    elif balance < initial_balance - max_loss + round(bet_amount, 2) and balance != initial_balance:
        outcome = "Lost"
    elif balance == initial_balance:
        outcome = "Tied"
    else:
        outcome = "Table Limit"
    total_time = Tablehand.format_time(int(time.time() - start))
    formatted_date = datetime.datetime.now().strftime("%d/%m/%Y")
    Tablehand.save_balance(spins)
    Tablehand.save_balance(balances)
    Tablehand.save_data([formatted_date, casino, "Velloran", base_unit, initial_balance, goal,
                         balance, outcome, total_time])
    Tablehand.send_email(casino, table, to_addr, outcome, currency, base_unit, initial_balance,
                         balance, goal, total_time, "Velloran", from_addr=from_addr)
    if liveStats:
        live_graph.run()
