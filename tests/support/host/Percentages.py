"""Stand-in for the host's random-spin module: spin_wheel draws from `wheel`."""

import random

wheel = random.Random(0)
calls = 0


def spin_wheel():
    global calls
    calls += 1
    return wheel.randint(0, 36)
