"""A command's answer as one JSON document on its output."""

import json
import math


def finite(value):
    """A number for JSON: None in place of NaN or infinity (JSON has neither)."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def print_json(document, out):
    """Prints `document` as one JSON document (NaN and infinity as null)."""
    def clean(value):
        if isinstance(value, dict):
            return {str(k): clean(v) for k, v in value.items()}
        if isinstance(value, (list, tuple)):
            return [clean(v) for v in value]
        return finite(value)

    print(json.dumps(clean(document), indent=2, allow_nan=False), file=out)
