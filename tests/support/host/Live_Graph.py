"""Stand-in for the host's live statistics window: records every call, with list copies."""

windows = []


class LiveGraph:
    def __init__(self, title, strategy, icon, balance):
        self.created = (title, strategy, icon, balance)
        self.calls = []
        windows.append(self)

    def update_graph(self, strategy, spins, balances, stake):
        self.calls.append(("update_graph", strategy, list(spins), list(balances), stake))

    def keep_alive(self):
        self.calls.append(("keep_alive",))

    def run(self):
        self.calls.append(("run",))
