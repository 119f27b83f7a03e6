"""The benchmarks' one table: each figure as the ratio of the shell's value
to its baseline's (the engine floor, the bare program, the engine's own
scheme fetch), measured in the same run, round by round. A row shows the
median ratio of the rounds with the lowest and highest in brackets, the
baseline's and the shell's medians, and the target the ratio must meet.
Ratios read the same way in every row: below 1 the shell takes less time,
above 1 it does more per second, as each row's target says."""

import statistics
from dataclasses import dataclass, field


@dataclass
class Row:
    """One figure: its name, the unit of the raw values, the baseline's and
    the shell's value of each round (paired by round), and its target, e.g.
    "<= 1.00" or ">= 1.50" (compared with the median ratio)."""

    figure: str
    unit: str
    baseline: list = field(default_factory=list)
    shell: list = field(default_factory=list)
    target: str = ""

    def ratios(self):
        return [s / b for s, b in zip(self.shell, self.baseline) if b]

    def median_ratio(self):
        return statistics.median(self.ratios())

    def meets_target(self):
        if not self.target:
            return None
        sign, bound = self.target.split()
        ratio = self.median_ratio()
        return ratio <= float(bound) if sign == "<=" else ratio >= float(bound)


def format_table(rows, title):
    header = ("figure", "baseline", "shell", "ratio (median [low, high])", "target", "met")
    lines = []
    for row in rows:
        ratios = row.ratios()
        met = row.meets_target()
        lines.append((
            row.figure,
            f"{statistics.median(row.baseline):.2f} {row.unit}",
            f"{statistics.median(row.shell):.2f} {row.unit}",
            f"{statistics.median(ratios):.2f}x [{min(ratios):.2f}, {max(ratios):.2f}]",
            row.target or "-",
            "-" if met is None else ("yes" if met else "NO"),
        ))
    widths = [max(len(cells[i]) for cells in [header] + lines) for i in range(len(header))]
    out = [title, " | ".join(h.ljust(w) for h, w in zip(header, widths)),
           "-+-".join("-" * w for w in widths)]
    out += [" | ".join(c.ljust(w) for c, w in zip(cells, widths)) for cells in lines]
    return "\n".join(out)
