import sys

from paper_table.cli import main

sys.exit(main())
