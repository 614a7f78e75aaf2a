"""The posterior's defaults, which `velloran table` shows in its options: kept apart from
`posterior` (numpy) so that the command line is built without loading numpy."""

FAIR_PRIOR = 0.5
WHEELS = 200
SESSIONS_PER_WHEEL = 10_000
SEED = 1
