"""What the library could not do reaches the call that asked: MemoryError under
a memory cap, and each DepthError in its own call, signals or not."""
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tavrelo

NO_32_BIT = "No support for 32-bit bitmap images... Exiting"

# In a process of its own: the address space capped a little above what it
# uses, with an image whose rows are so wide that a whole call's blocks (the
# networks' copies of a few rows) lie beyond the cap. Split over threads, a call may need less and succeed: then
# with the whole call's bytes, never unchanged without a word.
UNDER_A_CAP = textwrap.dedent("""
    import resource, sys
    import numpy as np, tavrelo
    img = np.random.default_rng(1).integers(0, 256, (24, 200000, 3), np.uint8)
    tavrelo.blur(np.zeros((4, 4, 3), np.uint8), threads=4)  # the pool's threads, before the cap
    results = []
    for window_size in (5, 9):
        want = tavrelo.median_filter(img.copy(), window_size, threads=1)
        for threads in (1, 4):
            before = img.copy()
            used = int(next(line for line in open("/proc/self/status")
                            if line.startswith("VmSize")).split()[1])
            soft, hard = resource.getrlimit(resource.RLIMIT_AS)
            resource.setrlimit(resource.RLIMIT_AS, (used * 1024 + (4 << 20), hard))
            try:
                got = tavrelo.median_filter(img, window_size, threads=threads)
                outcome = "done"
            except MemoryError as error:
                outcome = "MemoryError: " + str(error)
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
            results.append((window_size, threads, outcome, bool((img == before).all()),
                            bool((img == want).all())))
            img = before
    print(results)
""")


def test_memory_error_under_a_cap():
    run = subprocess.run([sys.executable, "-c", UNDER_A_CAP], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    for window_size, threads, outcome, unchanged, filtered in eval(run.stdout):
        if threads == 1 or outcome != "done":
            assert outcome.startswith("MemoryError: gfxMedianFilter: not enough memory"), \
                (window_size, threads, outcome)
            assert outcome.endswith("img is unchanged")
            assert unchanged, (window_size, threads)
        else:
            assert filtered, (window_size, threads)


@pytest.mark.parametrize("raising", [False, True], ids=["quiet handler", "raising handler"])
def test_depth_errors_stay_in_their_calls_under_signals(raising):
    # A timer interrupts the calls again and again; a handler that raises
    # ends one call with its exception, and no DepthError ever reaches the
    # wrong call.
    class Tick(Exception):
        pass

    ticks, raised, armed = [], [], [False]

    def handler(signum, frame):
        ticks.append(signum)
        if armed[0]:  # only around a call: one exception, in that call's place
            armed[0] = False
            raised.append(signum)
            raise Tick

    refused, accepted = np.zeros((2, 2, 4), np.uint8), np.zeros((2, 2, 3), np.uint8)
    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.0002, 0.0002)
    wrong, interrupted = [], 0
    try:
        for i in range(4000):
            img = refused if i % 2 else accepted
            try:
                armed[0] = raising
                try:
                    tavrelo.gamma(img, 2.0, threads=1)
                    outcome = None
                except tavrelo.DepthError as error:
                    outcome = str(error)
                armed[0] = False
                if outcome != (NO_32_BIT if img is refused else None):
                    wrong.append((i, outcome))
            except Tick:  # this call's outcome is the handler's exception
                interrupted += 1
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0, 0)
        signal.signal(signal.SIGALRM, previous)
    assert wrong == []
    assert len(ticks) > 10
    assert interrupted == len(raised) and (interrupted > 10) == raising
