"""The posterior's defaults, which `velloran table` shows in its options: kept apart from
`posterior` (numpy) so that the command line is built without loading numpy."""

PRIOR = 10.0
WHEELS = 200
SESSIONS_PER_WHEEL = 10_000
SEED = 1
