"""A plain-Python model of a live session, as the host's own Python would play it.

It calls the host's modules through a namespace `V` (the module's own names:
Tablehand, time, datetime, pyautogui, Live_Graph) and the module's street
functions, so a session of the extension and a session of this model on the same
script, or on the same paper table, must make exactly the same calls, pauses and
prints.
"""


def wait_for_n_losses(V, casino, table, currency, initial_balance, balance, version, results,
                      wait, streets, counter_streets, bet_on_zero):
    cons_losses = 0
    while True:
        if not V.Tablehand.bet_time_closed(casino, table):
            continue
        if not V.Tablehand.can_I_bet(casino, table):
            continue
        result = V.Tablehand.result_check(casino, table, 1)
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
        base_units_available = V.Tablehand.get_base_units(casino, table, currency)
        V.Tablehand.click_at_base_unit(casino, table, currency, min(base_units_available),
                                       balance, initial_balance, version)
        V.Tablehand.click_on_black(casino, table)
        V.time.sleep(0.1)
        V.Tablehand.click_at_undo(casino, table, balance, initial_balance)


def code(street):
    return {0: 120, 1: 230}.get(street, street - 1)


def place_chips(V, casino, table, currency, version, balance, initial_balance, bet_amount,
                streets):
    T = V.Tablehand
    plan = T.optimize_bet_placement(casino, table, currency, 8, round(bet_amount, 2), version)
    if plan == "Old way":
        unit_counts_dict = T.find_best_combination(casino, table, currency,
                                                   round(bet_amount / 8, 2), version)
        for base_unit_1, count in unit_counts_dict.items():
            T.click_at_base_unit(casino, table, currency, base_unit_1, balance, initial_balance,
                                 version)
            for street in streets:
                for _ in range(count):
                    T.click_on_triple(casino, table, code(street))
                    V.time.sleep(0.05)
    else:
        bets, doubles = T.optimize_bet_placement(casino, table, currency, 8,
                                                 round(bet_amount, 2), version)
        for i in range(len(bets)):
            if bets[i] != 0:
                T.click_at_base_unit(casino, table, currency, bets[i], balance,
                                     initial_balance, version)
                for street in streets:
                    T.click_on_triple(casino, table, code(street))
                    V.time.sleep(0.05)
            if doubles[i] != 0:
                for _ in range(doubles[i]):
                    T.click_at_double(casino, table, initial_balance, version)
                    V.time.sleep(0.5)


def session(V, casino, table, currency, base_unit, initial_balance, goal, max_loss, number,
            to_addr, version, liveStats, from_addr, rounds=None):
    """One session; `rounds`, when given, receives (streets, bet_amount) of every staked round."""
    T = V.Tablehand
    start = V.time.time()
    wait, mode = number[0], number[1]
    screen_width, screen_height = V.pyautogui.size()
    initial_balance = round(initial_balance, 2)
    initial_balance_1 = round(initial_balance, 2)
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    scan, Level, spin, first_round = True, 1, 1, True
    counter_streets = [0] * 14
    bet_on_zero = False
    results, spins, balances = [], [], []
    max_street = T.max_bets(casino, table)[3]
    bet_amount = round(V.bet_amount_per_level(Level) * base_unit, 2)
    mute_called = message_told = False
    while T.is_light(casino, table):
        if not mute_called:
            T.mute(casino, table)
            mute_called = True
        if not message_told:
            T.speak_message()
            V.time.sleep(7.0)
            T.speak_message()
            message_told = True
    if liveStats:
        live_graph = V.Live_Graph.LiveGraph("Live Stats", "Velloran",
                                            "assets/Tablehand_logo.ico", initial_balance)
        live_graph.update_graph("Velloran", [0], [initial_balance], 0)
        live_graph.keep_alive()

    pending = False
    while pending or (balance >= initial_balance - max_loss + bet_amount
                      and balance < initial_balance + goal
                      and round(bet_amount / 8, 2) <= max_street):
        if not pending:
            if not T.can_I_bet(casino, table):
                continue
            spins.append(spin - 1)
            balances.append(balance)
            if liveStats:
                live_graph.update_graph("Velloran", spins, balances, bet_amount)
                live_graph.keep_alive()
            T.click_at(screen_width / 2, screen_height / 2)
            V.time.sleep(0.01)
            T.click_at(screen_width / 2, screen_height / 2)
            if first_round:
                for i in range(13, 0, -1):
                    result = T.result_check(casino, table, i)
                    results.append(result)
                    V.time.sleep(0.1)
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
                    V, casino, table, currency, initial_balance, balance, version, results,
                    wait, streets, counter_streets, bet_on_zero)
            place_chips(V, casino, table, currency, version, balance, initial_balance,
                        bet_amount, streets)
            if rounds is not None:
                rounds.append((list(streets), bet_amount))
            balance = round(balance - round(bet_amount, 2), 2)
            pending = True
        if T.bet_time_closed(casino, table) and T.can_I_bet(casino, table):
            spin += 1
            result = T.result_check(casino, table, 1)
            results.append(result)
            if any(s in streets for s in V.find_street(result)):
                scan = True
                balance = round(balance + round(12 * bet_amount / 8, 2), 2)
                if balance >= initial_balance_1:
                    if mode == "Conservative" or balance > initial_balance:
                        initial_balance_1 = balance
                        Level = 1
                if balance < initial_balance_1:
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
        result = "Won"
    elif balance < initial_balance - max_loss + round(bet_amount, 2) and balance != initial_balance:
        result = "Lost"
    elif balance == initial_balance:
        result = "Tied"
    else:
        result = "Table Limit"
    end = V.time.time()
    total_time = T.format_time(int(end - start))
    formatted_date = V.datetime.now().strftime("%d/%m/%Y")
    T.save_balance(spins)
    T.save_balance(balances)
    T.save_data([formatted_date, casino, "Velloran", base_unit, initial_balance, goal, balance,
                 result, total_time])
    T.send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
                 goal, total_time, "Velloran", from_addr=from_addr)
    if liveStats:
        live_graph.run()
