"""What is drawn and written for a person: charts, the run's summary files, the choice
report and the pages (the run report, the explorer).

May import `paper_table.analysis`, `paper_table.table` and below; never `commands`.
"""
