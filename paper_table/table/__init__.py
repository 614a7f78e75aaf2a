"""The simulated table and host: the wheel, the table's chip accounting, the host's
modules answering from it, the virtual clock, money in cents, one live session played
end to end, and recordings of real tables.

May import `paper_table.runs` (safe files) and `paper_table.errors`; nothing above.
"""
