"""A command's `Setting`, read from its parsed options and checked once, where the
command starts."""

from paper_table.table import setting


def setting_of(args, balance_name="balance", **given):
    """The command's `Setting` from its parsed options, checked once here; `given`
    overrides what the options say (explore's first pace, ...)."""
    def option(name, default=None):
        value = getattr(args, name, None)
        return default if value is None else value

    waits = option("wait", 0)
    fields = dict(balance=option(balance_name), goal=option("goal"),
                  max_loss=option("max_loss"), base_unit=option("base_unit"),
                  chips=option("chips", setting.DEFAULT_CHIPS),
                  street_limit=option("street_limit", setting.DEFAULT_STREET_LIMIT),
                  mode=getattr(args, "mode", None),
                  waits=tuple(waits) if isinstance(waits, (tuple, list)) else (waits,),
                  seconds_per_spin=option("seconds_per_spin", setting.DEFAULT_PACE),
                  bias=option("bias"), casino=option("casino", "Paper"),
                  to_addr=option("to", "player@example.com"), balance_name=balance_name,
                  max_minutes=option("max_minutes"))
    fields.update(given)
    return setting.Setting.of(**fields)
