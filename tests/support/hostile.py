"""Arbitrary and hostile Python values for the robustness tests."""

from hypothesis import strategies as st


class Hostile:
    """A value whose every protocol method raises."""

    def _fail(self, *args):
        raise RuntimeError("hostile value")

    __eq__ = __ne__ = __lt__ = __le__ = __gt__ = __ge__ = _fail
    __index__ = __int__ = __float__ = __bool__ = __len__ = __iter__ = _fail
    __getitem__ = __setitem__ = __contains__ = __round__ = _fail
    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = _fail
    __truediv__ = __rtruediv__ = _fail
    __hash__ = None

    def __repr__(self):
        return "Hostile()"


def generator_of(items):
    return (item for item in items)


scalars = st.one_of(
    st.none(), st.booleans(), st.text(max_size=5), st.binary(max_size=5),
    st.integers(), st.integers(min_value=-40, max_value=40),
    st.integers(min_value=2**62, max_value=2**200),
    st.floats(allow_nan=True, allow_infinity=True),
    st.just(Hostile()),
)

values = st.recursive(
    scalars,
    lambda inner: st.one_of(
        st.lists(inner, max_size=20),
        st.tuples(inner, inner),
        st.dictionaries(st.text(max_size=3), inner, max_size=3),
        st.lists(inner, max_size=5).map(generator_of),
    ),
    max_leaves=30,
)

# Counters of every length, with entries that are often plausible.
counters = st.lists(st.one_of(st.integers(min_value=0, max_value=50), scalars), max_size=20)


def outcome(call):
    """Calls `call` and returns its value or the ordinary exception it raised.

    Anything that is not an Exception (a crash kills the whole run anyway)
    fails the test, and so does an exception without a message."""
    try:
        return call()
    except Exception as error:  # noqa: BLE001 - any clear Python exception is allowed
        assert str(error), f"{type(error).__name__} without a message"
        return error
