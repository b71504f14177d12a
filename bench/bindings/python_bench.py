"""ctx.expand in Python's own harness, timeit: median nanoseconds a call of
each case, as JSON on standard output."""
import json
import statistics
import timeit

import marvesk

ctx = marvesk.Context()
mixed = "a ~/x " * ((1 << 20) // 6)
cases = {"short str": ("cd ~/src", 200000), "short bytes": (b"cd ~/src", 200000),
         "1 MiB str": (mixed, 10), "1 MiB bytes": (mixed.encode(), 10)}
times = {}
for name, (text, number) in cases.items():
    runs = timeit.repeat("f(text)", globals={"f": ctx.expand, "text": text}, number=number,
                         repeat=9)
    times[name] = statistics.median(runs) / number * 1e9
print(json.dumps(times))
