"""Stand-in for the desktop automation library: only the screen size is used."""

screen = (1920, 1080)
calls = 0


def size():
    global calls
    calls += 1
    return screen
