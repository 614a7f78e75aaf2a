"""The exact answers and statistics around the module: the advisor's grid and frontier,
the series of sessions, the live money rules, the choice of streets against chance and
against random streets, the posterior of a recorded wheel and the power of the choice
test.

May import `paper_table.table` and below; never `show` or `commands`.
"""
