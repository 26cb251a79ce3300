#!/usr/bin/env python3
"""Writes src/neighbourhood/median/networks.inc: minimum and maximum
networks for the medians of windowSize 4 to 9 (windows of 5 x 5 to 9 x 9),
two or four output rows at a time.

G vertically adjacent windows of k x k share k - G + 1 rows. Those rows
are sorted per column once (the core columns, shared by the k horizontal
positions that use them). A window's T-th smallest lies among the ranks of
the core that the rows it adds can still move to T, so the core is reduced
to that run; each half of the group merges in the rows its windows share
and is reduced again, and each window takes its answer from the last run
and its own row sorted: the j-th smallest of two sorted lists is min over
i of max(a_i, b_(j - i)).

The merges are Batcher's odd-even merges on lists padded to powers of two;
a comparison with a padding value is a renaming or nothing. Every
operation whose result cannot reach an output is dropped, and of a
comparison only the minimum or the maximum is kept when only one is used.

The code is emitted in an order that keeps few values live (32-bit x86 has
eight vector registers, and the compiler allocates registers in the order
it is given): of the operations that can go next, the one that ends the
most values' lives, then the one on the values made last.

    /usr/bin/python3 scripts/rank-network.py > src/neighbourhood/median/networks.inc
"""

import random
import sys

sys.setrecursionlimit(100000)
INF, NINF = "+inf", "-inf"

# Optimal sorting networks for up to 8 values (Knuth, TAOCP 5.3.4).
SORTING = {
    1: [],
    2: [(0, 1)],
    3: [(0, 1), (1, 2), (0, 1)],
    4: [(0, 1), (2, 3), (0, 2), (1, 3), (1, 2)],
    5: [(0, 1), (3, 4), (2, 4), (2, 3), (1, 4), (0, 3), (0, 2), (1, 3), (1, 2)],
    6: [(1, 2), (4, 5), (0, 2), (3, 5), (0, 1), (3, 4), (2, 5), (0, 3), (1, 4), (2, 4), (1, 3),
        (2, 3)],
    7: [(1, 2), (3, 4), (5, 6), (0, 2), (3, 5), (4, 6), (0, 1), (4, 5), (2, 6), (0, 4), (1, 5),
        (0, 3), (2, 5), (1, 3), (2, 4), (2, 3)],
    8: [(0, 2), (1, 3), (4, 6), (5, 7), (0, 4), (1, 5), (2, 6), (3, 7), (0, 1), (2, 3), (4, 5),
        (6, 7), (2, 4), (3, 5), (1, 4), (3, 6), (1, 2), (3, 4), (5, 6)],
    9: [(0, 1), (3, 4), (6, 7), (1, 2), (4, 5), (7, 8), (0, 1), (3, 4), (6, 7), (0, 3), (3, 6),
        (0, 3), (1, 4), (4, 7), (1, 4), (2, 5), (5, 8), (2, 5), (1, 3), (5, 7), (2, 6), (4, 6),
        (2, 4), (2, 3), (5, 6)],
}


class Dag:
    """Operations on named values; equal operations are made once."""

    def __init__(self):
        self.ops = {}  # name -> (kind, a, b)
        self.memo = {}

    def op(self, kind, a, b):
        if kind == "lo":
            if a == INF:
                return b
            if b == INF:
                return a
            if NINF in (a, b):
                return NINF
        else:
            if a == NINF:
                return b
            if b == NINF:
                return a
            if INF in (a, b):
                return INF
        if a == b:
            return a
        key = (kind,) + tuple(sorted((a, b)))
        if key not in self.memo:
            name = f"t{len(self.ops)}"
            self.ops[name] = key
            self.memo[key] = name
        return self.memo[key]

    def compare(self, a, b):
        return self.op("lo", a, b), self.op("hi", a, b)



def ordinal(n):
    """1st, 2nd, 3rd, 4th, .., 11th, .., 21st, .., 33rd, 41st."""
    if n % 100 in (11, 12, 13):
        return f"{n}th"
    return f"{n}" + {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")

def odd_even_merge(n):
    """Batcher's merge of two sorted halves of n wires (n a power of two)."""
    net = []

    def merge(lo, length, r):
        step = 2 * r
        if step < length:
            merge(lo, length, step)
            merge(lo + r, length, step)
            net.extend((i, i + r) for i in range(lo + r, lo + length - r, step))
        else:
            net.append((lo, lo + r))

    merge(0, n, 1)
    return net


def merge(dag, a, b):
    size = 1
    while size < max(len(a), len(b)):
        size *= 2
    wires = list(a) + [INF] * (size - len(a)) + list(b) + [INF] * (size - len(b))
    for i, j in odd_even_merge(2 * size):
        wires[i], wires[j] = dag.compare(wires[i], wires[j])
    return wires[: len(a) + len(b)]


def merge_all(dag, lists):
    """The lists merged two at a time, the two shortest first (the first
    of equal ones): a merge costs by its padded length, so a short list
    joins one of its own size rather than a long one."""
    lists = list(lists)
    while len(lists) > 1:
        i, j = sorted(sorted(range(len(lists)), key=lambda x: len(lists[x]))[:2])
        merged = merge(dag, lists[i], lists[j])
        lists = lists[:i] + [merged] + lists[i + 1 : j] + lists[j + 1 :]
    return lists[0]


def sort(dag, values):
    values = list(values)
    for i, j in SORTING[len(values)]:
        values[i], values[j] = dag.compare(values[i], values[j])
    return values


def kth_of_two(dag, a, b, k):
    """The k-th smallest (from 1) of the union of sorted lists a and b."""
    result = None
    for i in range(0, k + 1):
        j = k - i
        if i > len(a) or j > len(b):
            continue
        x = dag.op("hi", a[i - 1] if i else NINF, b[j - 1] if j else NINF)
        result = x if result is None else dag.op("lo", result, x)
    return result


def group_network(k, rank, group, fours=False):
    """Networks for `group` windows of k x k, window j over rows j .. j + k - 1.

    The rows all windows share (group - 1 .. k - 1) come as sorted core
    columns c(g, r). Each half of a group shares more rows: its node merges
    the parent's run with its own rows, sorted, and keeps the ranks its
    windows can still need; a single window takes its rank from its
    parent's run and its last row, r(i, g) for row i.

    The core's run is a network of its own, returned with its outputs; the
    rest takes it as u(i). In two stages, each keeps fewer values live.
    With `fours` the core's first merges come done, shared by the
    positions: q(g, r) of columns g .. g + 3 (g = 0, 4 of 9), and the last
    column alone, which merge_all merges as it would the columns.
    """
    dag = Dag()
    rows = {}

    def row(i):
        if i not in rows:
            rows[i] = sort(dag, [f"r({i}, {g})" for g in range(k)])
        return rows[i]

    def shared(a, b):  # the rows of windows a .. b - 1
        return set(range(b - 1, a + k))

    def needed(n_rows):  # the ranks of n_rows whole rows their windows can need
        return max(1, rank - k * (k - n_rows)), min(rank, k * n_rows)

    outs = [None] * group

    def visit(a, b, run, first):
        mid = (a + b) // 2
        for lo_w, hi_w in ((a, mid), (mid, b)):
            new = sorted(shared(lo_w, hi_w) - shared(a, b))
            if hi_w - lo_w == 1:
                outs[lo_w] = kth_of_two(dag, run, row(new[0]), rank - first + 1)
                continue
            merged = merge(dag, run, merge_all(dag, [row(i) for i in new]))
            lo, hi = needed(len(shared(lo_w, hi_w)))
            visit(lo_w, hi_w, merged[lo - first : hi - first + 1], lo)

    m = k - group + 1
    lo, hi = needed(m)
    core_dag = Dag()
    if fours:
        lists = [[f"q({g}, {r})" for r in range(4 * m)] for g in (0, 4)] + [[f"c(8, {r})" for r in range(m)]]
    else:
        lists = [[f"c({g}, {r})" for r in range(m)] for g in range(k)]
    core = merge_all(core_dag, lists)[lo - 1 : hi]
    visit(0, group, [f"u({i})" for i in range(len(core))], lo)
    return dag, outs, core_dag, core


def column_pair(m):
    """Two neighbouring sorted lists of m, a(i) and b(i), merged."""
    pair = Dag()
    return pair, merge(pair, [f"a({i})" for i in range(m)], [f"b({i})" for i in range(m)])


def pair_stages(k, rank):
    """Two 5 x 5 windows one row apart in stages. The sorted core columns
    (4 values each) are merged in pairs of neighbours, a(i) and b(i), once
    for every position, since windows at other positions use the same
    pairs; the core run (the ranks the windows can need) comes from the
    pairs at offsets 0 and 2, p(i) and q(i), and the column at 4, c(i);
    each window's rank from the run, run(i), and its own row, r(g)."""
    assert k == 5
    pair, merged = column_pair(4)
    core = Dag()
    columns = merge(core, merge(core, [f"p({i})" for i in range(8)], [f"q({i})" for i in range(8)]),
                    [f"c({i})" for i in range(4)])
    first, last = max(1, rank - k), min(rank, k * (k - 1))
    run = columns[first - 1 : last]
    tail = Dag()
    own = sort(tail, [f"r({g})" for g in range(k)])
    out = kth_of_two(tail, [f"run({i})" for i in range(len(run))], own, rank - first + 1)
    return pair, merged, core, run, tail, out


def emit_order(dag, outs):
    """The operations the outputs need, depth-first from the outputs, the
    operand with the larger subtree first."""
    size = {}

    def weight(v):
        if v not in dag.ops:
            return 0
        if v not in size:
            _, a, b = dag.ops[v]
            size[v] = 1 + max(weight(a), weight(b))
        return size[v]

    order, done = [], set()

    def visit(v):
        if v not in dag.ops or v in done:
            return
        _, a, b = dag.ops[v]
        for x in sorted((a, b), key=weight, reverse=True):
            visit(x)
        done.add(v)
        order.append(v)

    for o in outs:
        visit(o)
    return order


def pressure_order(dag, outs, pieces=None):
    """The same operations listed for few live values: of the operations
    whose operands are ready, the one that ends the most values' lives,
    then the one whose operands were made last (values stay near their
    uses, and a comparison's minimum and maximum together). With `pieces`,
    lists of outputs, the operations of each piece come before the next
    piece's: what a piece leaves for later is then all that stays live."""
    ops = emit_order(dag, outs)
    uses = {}
    for v in ops:
        _, a, b = dag.ops[v]
        for x in {a, b}:
            uses[x] = uses.get(x, 0) + 1
    for o in outs:
        uses[o] = uses.get(o, 0) + 1
    users = {}
    for v in ops:
        _, a, b = dag.ops[v]
        for x in {a, b}:
            users.setdefault(x, []).append(v)
    made = {}  # value -> step at which it was made
    waiting = {v: sum(1 for x in {dag.ops[v][1], dag.ops[v][2]} if x in dag.ops) for v in ops}
    order = []
    allowed = set()
    for piece in pieces or [outs]:
        allowed |= set(emit_order(dag, piece))
        ready = {v for v in allowed if waiting[v] == 0 and v not in made}
        pick(dag, ready, allowed, uses, users, made, waiting, order)
    assert len(order) == len(ops)
    return order


def pick(dag, ready, allowed, uses, users, made, waiting, order):
    """Appends to `order` the ready operations and those they make ready
    within `allowed`, best score first (pressure_order)."""
    while ready:
        def score(v):
            _, a, b = dag.ops[v]
            operands = {a, b}
            ends = sum(1 for x in operands if x in dag.ops and uses[x] == 1)
            last = max((made.get(x, -1) for x in operands), default=-1)
            return ends, last
        v = max(sorted(ready), key=score)
        ready.remove(v)
        made[v] = len(order)
        order.append(v)
        _, a, b = dag.ops[v]
        for x in {a, b}:
            uses[x] -= 1
        for u in users.get(v, []):
            waiting[u] -= 1
            if waiting[u] == 0 and u in allowed:
                ready.add(u)


def evaluate(dag, outs, env):
    value = dict(env)
    value[INF], value[NINF] = 256, -1

    def get(v):
        if v not in value:
            kind, a, b = dag.ops[v]
            value[v] = (min if kind == "lo" else max)(get(a), get(b))
        return value[v]

    return [get(o) for o in outs]


def check(k, rank, group, dag, outs, core_dag, core):
    """The two stages against sorting, on random windows (sorted core columns)."""
    rng = random.Random(k * 1000 + rank)
    m = k - group + 1
    for trial in range(1000):
        top = rng.choice((256, 4, 2))  # few distinct values give many ties
        rows = [[rng.randrange(top) for _ in range(k)] for _ in range(k + group - 1)]
        env = {}
        for g in range(k):
            column = sorted(rows[group - 1 + r][g] for r in range(m))
            for r in range(m):
                env[f"c({g}, {r})"] = column[r]
        if k == 9:  # the fours as the kernel merges them: pairs, then pairs of pairs
            pair, merged = column_pair(m)
            quad, quads = column_pair(2 * m)
            for g in (0, 4):
                p = [evaluate(pair, merged, {**{f"a({r})": env[f"c({x}, {r})"] for r in range(m)},
                                             **{f"b({r})": env[f"c({x + 1}, {r})"] for r in range(m)}})
                     for x in (g, g + 2)]
                four = evaluate(quad, quads, {**{f"a({r})": p[0][r] for r in range(2 * m)},
                                              **{f"b({r})": p[1][r] for r in range(2 * m)}})
                env.update({f"q({g}, {r})": v for r, v in enumerate(four)})
        for i, row in enumerate(rows):
            for g in range(k):
                env[f"r({i}, {g})"] = row[g]
        want = [sorted(sum(rows[j : j + k], []))[rank - 1] for j in range(group)]
        env.update({f"u({i})": v for i, v in enumerate(evaluate(core_dag, core, env))})
        assert evaluate(dag, outs, env) == want, (k, rank)


def check_stages(k, rank, pair, merged, core, run, tail, out):
    rng = random.Random(k * 1000 + rank)
    for trial in range(1000):
        top = rng.choice((256, 4, 2))
        rows = [[rng.randrange(top) for _ in range(k)] for _ in range(k + 1)]
        cols = [sorted(rows[1 + r][g] for r in range(k - 1)) for g in range(k)]
        pairs = [evaluate(pair, merged, {**{f"a({i})": cols[g][i] for i in range(4)},
                                         **{f"b({i})": cols[g + 1][i] for i in range(4)}})
                 for g in (0, 2)]
        env = {f"p({i})": pairs[0][i] for i in range(8)}
        env.update({f"q({i})": pairs[1][i] for i in range(8)})
        env.update({f"c({i})": cols[4][i] for i in range(4)})
        runs = evaluate(core, run, env)
        for j in (0, 1):
            e = {f"run({i})": v for i, v in enumerate(runs)}
            e.update({f"r({g})": rows[0 if j == 0 else k][g] for g in range(k)})
            want = sorted(sum(rows[j : j + k], []))[rank - 1]
            assert evaluate(tail, [out], e) == [want], (k, rank)


def check_sorting():
    for n, net in SORTING.items():  # every 0-1 input sorted
        for bits in range(1 << n):
            v = [(bits >> i) & 1 for i in range(n)]
            for i, j in net:
                v[i], v[j] = min(v[i], v[j]), max(v[i], v[j])
            assert v == sorted(v), n


# ---------------------------------------------------------------------------
# Windows past 9 x 9: rank programs.
#
# G output rows at a time (a tile of G windows one above the other, at every
# position of the row at once: the vector lanes). A program is a list of
# passes over a chunk of the row, each one network applied at every
# position, reading sorted lists (structures) that earlier passes left in
# planes and writing its own:
# - sliding structures, one per set of rows R: the column of R sorted at
#   every position, then sorted groups of 2, 4, 8, .. neighbouring columns,
#   each merged from two groups of half the width (the group at x and the one
#   at x + c / 2), so that every group is made once for all the windows that
#   contain it;
# - the tile's tree (as in Adams, "Fast median filters using separable
#   sorting networks", 2021, in the vertical direction): the root takes the
#   rows all G windows share, n columns of them, from the groups that cover
#   the window's columns (16 + 8 + 1 for 25); each half of a node's windows
#   shares more rows, whose strip it merges in; a single window takes its
#   rank from its parent's run and its own row.
# Every sorted list stands for a set P of samples of the windows and keeps
# only the ranks of P that a window's rank can be: ranks r - (N - |P|) to r
# of N samples; the merges of two such runs give the runs of the unions
# (dropping the smallest d of a set and the largest e keeps every rank of
# the union that the window's rank can be, shifted by the drops).
# Networks of the same shape are written once and shared by the programs.

def batcher_sort(dag, values):
    """Sorted values: the optimal networks up to 9, Batcher's merges of
    halves above."""
    values = list(values)
    if len(values) in SORTING:
        return sort(dag, values)
    half = len(values) // 2
    return merge(dag, batcher_sort(dag, values[:half]), batcher_sort(dag, values[half:]))


def powers(c):
    """c columns as groups of powers of two, the largest first."""
    out, j = [], 1
    while 2 * j <= c:
        j *= 2
    while c:
        while j > c:
            j //= 2
        out.append(j)
        c -= j
    return out


class RankNet:
    """A network of a pass: inputs in(p, i), the i-th value of the sorted
    run p from the planes, and px(q, c), the value of source row q of the
    pass at column c; outputs the ranks `ranks` of the union of the sets
    behind its inputs: lists = [(names, smallest samples dropped)], a run
    or one value of a row."""

    def __init__(self, dag, outs, lists, ranks):
        self.dag, self.outs, self.lists, self.ranks = dag, outs, lists, ranks
        # Listed for few live values (pressure_order): in depth-first order
        # the compiler spilled, and windowSize 10 took 1.2 times as long.
        self.ops = pressure_order(dag, outs)
        self.body = "\n".join(f"{v} {dag.ops[v]}" for v in self.ops) + "\n" + " ".join(outs) + "|" + \
            " ".join(f"{len(names)}.{drop}" for names, drop in lists)


class RankProgram:
    """The passes of windowSize W, G output rows at a time; strips of at
    most `raw` rows are sorted where they are used, from the rows' values,
    rather than kept in planes."""

    def __init__(self, W, G, nets, raw=0):
        n = W | 1
        self.W, self.G, self.n, self.h, self.raw = W, G, n, n // 2, raw
        self.rank, self.N = W * W // 2 + 1, n * n
        self.nets = nets   # body -> (index, RankNet), shared by the programs
        # Structures in the order they are made (each after what it reads):
        # name -> (set size, [(structure, column)] read, builder)
        self.made = {}
        self.core = list(range(G - 1, n))
        size = len(self.core) * n
        self.structure_node("run", size, None, size, self.pieces(self.core), False)
        self.node(0, G, "run", size)
        self.decide()

    def needed(self, p):
        return max(1, self.rank - (self.N - p)), min(p, self.rank)

    def run_length(self, p):
        lo, hi = self.needed(p)
        return hi - lo + 1

    def merged(self, dag, a, p1, b, p2, ranks=None):
        """The run of the union of sets p1 and p2 from their runs a, b."""
        (f1, _), (f2, _) = self.needed(p1), self.needed(p2)
        lo, hi = ranks or self.needed(p1 + p2)
        dropped = f1 - 1 + f2 - 1
        return merge(dag, a, b)[lo - 1 - dropped: hi - dropped]

    def structure(self, name, size, reads, build):
        if name not in self.made:
            self.made[name] = (size, reads, build)
        return name

    # The structures of rows R: "col" sorted columns, "grp.c" sorted groups
    # of c columns, each from two groups of half its width; "raw" the strip
    # of R across the window, sorted where it is used.
    def sliding(self, rows, width):
        k, key = len(rows), f"{rows[0]}.{len(rows)}"
        name = self.structure(f"col{key}", k, [],
                              lambda dag, get: batcher_sort(dag, [get(("row", r), 0)[0] for r in rows]))
        c = 1
        while 2 * c <= width:
            lower, p = name, k * c
            name = self.structure(f"grp{key}.{2 * c}", 2 * p, [(lower, 0), (lower, c)],
                                  lambda dag, get, lower=lower, p=p, c=c:
                                  self.merged(dag, get(lower, 0), p, get(lower, c), p))
            c *= 2

    def pieces(self, rows):
        """The strip of rows R across the n columns of a window, as
        [(structure, column)]."""
        k = len(rows)
        if k <= self.raw:
            values = [(("row", r), c) for r in rows for c in range(self.n)]
            name = self.structure(f"raw{rows[0]}.{k}", k * self.n, values,
                                  lambda dag, get: batcher_sort(dag, [get(s, c)[0] for s, c in values]))
            return [(name, 0)]
        widths = powers(self.n)
        self.sliding(rows, widths[0])
        out, column = [], 0
        for c in widths:
            out.append((f"col{rows[0]}.{k}" if c == 1 else f"grp{rows[0]}.{k}.{c}", column))
            column += c
        return out

    def node_builder(self, parent, size, last):
        """A node's run (or with `last` a single window's rank): the strip's
        pieces merged, two smallest first, then with the parent's run (of a
        set of `size`)."""
        def build(dag, get, pieces):
            own = sorted(((get(s, c), self.made[s][0]) for s, c in pieces), key=lambda x: x[1])
            while len(own) > 1:
                (a, p1), (b, p2) = own[0], own[1]
                own = sorted(own[2:] + [(self.merged(dag, a, p1, b, p2), p1 + p2)], key=lambda x: x[1])
            if not parent:
                return own[0][0]
            u, (s, p2) = get(parent, 0), own[0]
            if last:
                dropped = self.needed(size)[0] - 1 + self.needed(p2)[0] - 1
                return [kth_of_two(dag, u, s, self.rank - dropped)]
            return self.merged(dag, u, size, s, p2)
        return build

    def structure_node(self, name, size, parent, parent_size, pieces, last):
        build = self.node_builder(parent, parent_size, last)
        reads = ([(parent, 0)] if parent else []) + pieces
        self.structure(name, size, reads, lambda dag, get: build(dag, get, pieces))

    def node(self, a, b, run, size):
        """Windows a .. b - 1, whose shared rows' run is `run`."""
        mid = (a + b) // 2
        for first, end, rows in ((a, mid, range(mid - 1, b - 1)), (mid, b, range(a + self.n, mid + self.n))):
            pieces = self.pieces(list(rows))
            last = end - first == 1
            grown = size + len(rows) * self.n
            name = f"out{first}" if last else f"run{first}.{end}"
            self.structure_node(name, grown, run, size, pieces, last)
            if not last:
                self.node(first, end, name, grown)

    def decide(self):
        """Which structures get planes of their own: the runs, and every
        structure read at more than one place (a pass and a column); one
        read at one place only is made inside its reader's network. Then
        every kept structure's pass."""
        kept = {name for name in self.made if name.startswith(("run", "out"))}
        refs = {}
        for name in reversed(list(self.made)):  # readers before what they read
            if name not in kept and not name.startswith("raw"):
                places = refs.get(name, set())
                if len(places) != 1:
                    kept.add(name)
            owner = [(name, 0)] if name in kept else sorted(refs.get(name, set()))
            for source, column in self.made[name][1]:
                if isinstance(source, tuple):
                    continue
                for reader, at in owner:
                    refs.setdefault(source, set()).add((reader, at + column))
        self.kept = [name for name in self.made if name in kept]
        self.length = {name: self.run_length(self.made[name][0]) for name in self.kept if not name.startswith("out")}
        self.passes = [self.make_pass(name) for name in self.kept]

    def make_pass(self, name):
        """[net, [(run structure, column)], [(row, column)], name]."""
        dag = Dag()
        runs, rows, lists = {}, {}, []

        def get(source, column):
            if isinstance(source, tuple):
                row = source[1]
                if row not in rows:
                    rows[row] = len(rows)
                return [f"px({rows[row]}, {column})"]
            if source in self.length and source != name:
                if (source, column) not in runs:
                    runs[(source, column)] = len(runs)
                    lists.append((source, column))
                p = runs[(source, column)]
                return [f"in({p}, {i})" for i in range(self.length[source])]
            size, _, build = self.made[source]
            return shift(build, column)(dag)

        def shift(build, by):
            return lambda d: build(d, lambda s, c: get(s, c + by))

        size, _, build = self.made[name]
        outs = build(dag, get)
        # The sets behind the inputs, for the network's check: a run of a set
        # of p samples keeps ranks needed(p); a row's value is a set of one.
        sets = [([f"in({p}, {i})" for i in range(self.length[s])], self.needed(self.made[s][0])[0] - 1)
                for p, (s, _) in enumerate(lists)]
        sets += [([v], 0) for v in sorted(self._inputs(dag, emit_order(dag, outs), outs)) if v.startswith("px")]
        ranks = (self.rank, self.rank) if name.startswith("out") else self.needed(size)
        net = RankNet(dag, outs, sets, ranks)
        if net.body not in self.nets:
            self.nets[net.body] = (len(self.nets), net)
        index = self.nets[net.body][0]
        return [index, lists, sorted(rows, key=rows.get), name]

    @staticmethod
    def _inputs(dag, ops, outs):
        names = set(outs)
        for v in ops:
            names.update(dag.ops[v][1:])
        return {x for x in names if x not in dag.ops and x not in (INF, NINF)}

    def margins(self):
        """Columns past the chunk that each structure is needed at: one read
        at column c of a pass needs that pass's margin + c."""
        margin = {}
        for _, runs, _, name in reversed(self.passes):
            own = margin.get(name, 0)
            for source, column in runs:
                margin[source] = max(margin.get(source, 0), own + column)
        return margin

    def check_reach(self):
        """Every read of a row lies within the window's columns of some output
        of the chunk or of the margin past it that the rows' copies hold: at
        most n - 1 columns right of a position's first."""
        margin = self.margins()
        by_index = {i: net for i, net in self.nets.values()}
        for net, _, rows, name in self.passes:
            for names, _ in by_index[net].lists:
                for v in names:
                    if v.startswith("px("):
                        column = int(v[:-1].split(", ")[1])
                        assert margin.get(name, 0) + column <= self.n - 1, (self.W, name)

    def planes(self):
        """A place in the work block's planes for every kept structure: first
        fit over the passes, a structure's planes free after its last pass."""
        last = {}
        for at, (_, runs, _, _) in enumerate(self.passes):
            for source, _ in runs:
                last[source] = at
        place, free, top = {}, [], 0  # free: [(start, count)]
        for at, (_, runs, _, name) in enumerate(self.passes):
            if name in self.length:
                need = self.length[name]
                for j, (start, count) in enumerate(free):
                    if count >= need:
                        place[name] = start
                        free[j] = (start + need, count - need)
                        break
                else:
                    place[name] = top
                    top += need
            for source in dict.fromkeys(s for s, _ in runs):
                if last.get(source) == at:
                    free.append((place[source], self.length[source]))
                    free.sort()
                    joined = []
                    for start, count in free:  # neighbours joined
                        if joined and joined[-1][0] + joined[-1][1] == start:
                            joined[-1] = (joined[-1][0], joined[-1][1] + count)
                        elif count:
                            joined.append((start, count))
                    free = joined
        return place, top

    def operations(self):
        """Minimum and maximum operations per position and call."""
        by_index = {i: net for i, net in self.nets.values()}
        return sum(len(by_index[net].ops) for net, _, _, _ in self.passes)


def evaluate_bits(net, env, ones):
    """The network on many 0-1 inputs at once: bit t of every value (an
    integer or an array of words) is input t (minimum: and, maximum: or)."""
    value = dict(env)
    value[INF], value[NINF] = ones, ones & 0
    for v in net.ops:
        kind, a, b = net.dag.ops[v]
        value[v] = value[a] & value[b] if kind == "lo" else value[a] | value[b]
    return [value[o] for o in net.outs]


def check_net(net, most=1 << 20, seed=1):
    """A pass's network on sorted 0-1 input lists, which are their numbers
    of zeros, against the ranks it stands for: every combination where
    they are at most `most`, else `most` random ones. By the 0-1 principle
    that is every order of the values (networks of minima and maxima
    commute with thresholds)."""
    import numpy as np
    lens = [len(names) for names, _ in net.lists]
    count = 1
    for n in lens:
        count *= n + 1
    if count <= most:
        zeros = np.indices([n + 1 for n in lens]).reshape(len(lens), -1).T
    else:
        rng = np.random.default_rng(seed)
        zeros = np.stack([rng.integers(0, n + 1, most) for n in lens], axis=1)
    pad = -len(zeros) % 64
    zeros = np.concatenate([zeros, np.zeros((pad, len(lens)), zeros.dtype)])

    def words(bits):
        return np.packbits(bits, bitorder="little").view(np.uint64)

    env = {name: words(zeros[:, p] <= i) for p, (names, _) in enumerate(net.lists) for i, name in enumerate(names)}
    below = zeros.sum(axis=1) + sum(drop for _, drop in net.lists)
    lo, hi = net.ranks
    got = evaluate_bits(net, env, words(np.ones(len(zeros), bool)))
    for k, value in zip(range(lo, hi + 1), got):
        assert np.array_equal(value, words(below < k)), "a network differs from its ranks"


def check_program(program, trials=512, seed=2):
    """The whole program as the kernel runs it, its passes in order over the
    positions of their margins, reading and writing the planes it was given,
    on random 0-1 rows around the rank's threshold, against counting."""
    n, G = program.n, program.G
    rng = random.Random(seed + program.W)
    ones = (1 << trials) - 1
    cells = [[0] * (2 * n) for _ in range(n + G - 1)]
    share = (program.N - program.rank + 1) / program.N
    for t in range(trials):
        density = share + rng.uniform(-0.08, 0.08) if t % 4 else rng.random()
        for row in cells:
            for x in range(2 * n):
                if rng.random() < density:
                    row[x] |= 1 << t
    by_index = {i: net for i, net in program.nets.values()}
    place, _ = program.planes()
    margin = program.margins()
    planes, outputs = {}, {}
    for net, runs, rows, name in program.passes:
        for x in range(margin.get(name, 0) + 1):
            env = {}
            for p, (source, c) in enumerate(runs):
                for i in range(program.length[source]):
                    env[f"in({p}, {i})"] = planes[(place[source] + i, x + c)]
            for q, row in enumerate(rows):
                for c in range(n):
                    env[f"px({q}, {c})"] = cells[row][x + c]
            values = evaluate_bits(by_index[net], env, ones)
            if name in place:
                for k, v in enumerate(values):
                    planes[(place[name] + k, x)] = v
            else:
                outputs[name] = values
    for j in range(G):
        want = 0
        for t in range(trials):
            count = sum((cells[y][x] >> t) & 1 for y in range(j, j + n) for x in range(n))
            if count >= program.N - program.rank + 1:
                want |= 1 << t
        assert outputs[f"out{j}"] == [want], (program.W, j)


def emit_rank_net(out, index, net):
    runs = len({v.split(",")[0] for names, _ in net.lists for v in names if v.startswith("in(")})
    rows = len({v.split(",")[0] for names, _ in net.lists for v in names if v.startswith("px(")})
    listed = ", ".join(str(len(names)) for names, _ in net.lists if names[0].startswith("in("))
    parts = []
    if runs:
        parts.append(f"{runs} sorted run{'s' if runs != 1 else ''} ({listed})")
    if rows:
        parts.append(f"the values of {rows} row{'s' if rows != 1 else ''}")
    out.write(f"\n// {len(net.ops)} minimum and maximum operations: ranks {net.ranks[0]} .. {net.ranks[1]} of the\n"
              f"// union of {' and '.join(parts)}.\n")
    out.write(f"struct RankNet{index} {{\n  static constexpr int kRuns = {runs}, kRows = {rows};\n")
    out.write("  template <class In, class Px, class Out>\n"
              f"  __attribute__((always_inline)) static void run(In{' in' if runs else ''}, "
              f"Px{' px' if rows else ''}, Out out) {{\n")
    stored = {}
    for k, o in enumerate(net.outs):
        stored.setdefault(o, []).append(k)
    for o in net.outs:
        if o not in net.dag.ops:
            for k in stored.pop(o, []):
                out.write(f"    out({k}, {o});\n")
    for v in net.ops:
        kind, a, b = net.dag.ops[v]
        out.write(f"    const vec {v} = {kind}({a}, {b});\n")
        for k in stored.pop(v, []):
            out.write(f"    out({k}, {v});\n")
    out.write("  }\n};\n")


def emit_rank_program(out, program):
    place, planes = program.planes()
    margin = program.margins()
    ops = program.operations()
    out.write(f"\n// windowSize {program.W}: {program.n} x {program.n} windows, {program.G} output rows at a time over\n"
              f"// source rows 0 .. {program.n + program.G - 2}; {len(program.passes)} passes, {ops} minimum and maximum operations\n"
              f"// per position ({ops / program.G:.0f} per output), {planes} planes.\n")
    out.write(f"struct Rank{program.W} {{\n  static constexpr int kRows = {program.G}, kPlanes = {planes}, "
              f"kMargin = {max(margin.values(), default=0)};\n")
    out.write("  template <class Run>\n  static void passes(Run& run) {\n")
    for net, runs, rows, name in program.passes:
        target = f"-{int(name[3:]) + 1}" if name.startswith("out") else str(place[name])
        listed = ", ".join(f"{{{place[s]}, {c}}}" for s, c in runs)
        out.write(f"    run.template pass<RankNet{net}>({margin.get(name, 0)}, {target}, {{{listed}}}, "
                  f"{{{', '.join(map(str, rows))}}});\n")
    out.write("  }\n};\n")


def most_network_window():
    """kMostNetworkWindow of src/neighbourhood/median/networks.h."""
    import os
    import re
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "neighbourhood", "median",
                        "networks.h")
    with open(path) as f:
        return int(re.search(r"kMostNetworkWindow = (\d+);", f.read()).group(1))


def rank_rows(W):
    """Output rows a call for windowSize W: four, but eight for the 15 x 15
    windows. Four rows take 11 to 19 passes where eight took 60 to 75 (each
    pass loads and stores planes), for about as many operations per output
    (17 x 17: 976 against 1054; 13 x 13: 624 against 611); measured on
    photographs at 1 and 3 bytes per pixel, AVX2 and AVX-512, four are as
    fast or faster (17 x 17 up to a tenth), except for 15 x 15, where eight
    rows (834 operations an output against 876) stay ahead."""
    return 8 if W in (14, 15) else 4


def raw_rows(W):
    """Strips of at most this many rows are sorted inside the networks that
    read them rather than kept in planes: single rows everywhere (a few
    operations more, about half the passes), and strips of two rows as well
    for the 11 x 11 windows (10 passes in place of 16; at AVX-512 about a
    twentieth faster). For 17 x 17 two rows take 11 passes in place of 19
    but measure a third slower at AVX-512."""
    return 2 if W <= 11 else 1


def emit_rank_programs(out):
    nets = {}
    windows = range(10, most_network_window() + 1)
    programs = [RankProgram(W, rank_rows(W), nets, raw_rows(W)) for W in windows]
    for index, net in sorted(nets.values(), key=lambda x: x[0]):
        check_net(net)
        emit_rank_net(out, index, net)
    for program in programs:
        program.check_reach()
        check_program(program)
        emit_rank_program(out, program)
    out.write("\n// The windowSizes that have a program.\n#define TAVRELO_RANK_WINDOWS(X)")
    for W in windows:
        out.write(f" X({W})")
    out.write("\n")


# Window sides k with how many output rows share one network (the
# windowSizes k - 1 and k).
WINDOWS = [(5, 2), (7, 4), (9, 4)]


def main():
    out = sys.stdout
    out.write("// Generated by scripts/rank-network.py: do not edit.\n")
    check_sorting()
    for m in sorted({k - group + 1 for k, group in WINDOWS}):
        out.write(f"\n// Sorts the {m} core values of a column: v[0] smallest.\n")
        out.write(f"inline void sort{m}(vec* v) {{\n")
        for i, j in SORTING[m]:
            out.write(f"  {{ const vec t = lo(v[{i}], v[{j}]); v[{j}] = hi(v[{i}], v[{j}]); v[{i}] = t; }}\n")
        out.write("}\n")
    for k, group in WINDOWS:
        for window in (k - 1, k):
            rank = window * window // 2 + 1
            if group == 2:
                emit_pair(out, k, window, rank)
            else:
                emit_group(out, k, window, rank, group)
    emit_rank_programs(out)


def emit_function(out, comment, params, signature, dag, outs, results, narrow=None):
    """A generated inline function: `results` assigns the outputs. With
    `narrow`, pieces of outputs for pressure_order, 32-bit x86 lists the
    operations in that order instead."""
    out.write(comment)
    out.write(f"template <{params}>\n")
    out.write(f"__attribute__((always_inline)) inline {signature} {{\n")

    def body(pieces):
        for v in pressure_order(dag, outs, pieces):
            kind, x, y = dag.ops[v]
            out.write(f"  const vec {v} = {kind}({x}, {y});\n")

    if narrow:
        out.write("#if defined(__i386__)\n")
        body(narrow)
        out.write("#else\n")
    body(None)
    if narrow:
        out.write("#endif\n")
    for line in results:
        out.write(f"  {line}\n")
    out.write("}\n")


def assignments(array, values):
    """The lines that store the outputs: array[i] = values[i]."""
    return [f"{array}[{i}] = {v};" for i, v in enumerate(values)]


def operations(dag, outs):
    return f"{len(emit_order(dag, outs))} minimum and"


def emit_pair(out, k, window, rank):
    pair, merged, core, run, tail, result = pair_stages(k, rank)
    check_stages(k, rank, pair, merged, core, run, tail, result)
    if window == k - 1:
        emit_function(
            out, "\n// Two neighbouring sorted core columns a and b of 4 merged: m[0] smallest.\n",
            "class A, class B", "void merge44(A a, B b, vec* m)", pair, merged,
            assignments("m", merged))
    emit_function(
        out,
        f"\n// windowSize {window}: for two {k} x {k} windows one row apart, ranks {max(1, rank - k)} .. {min(rank, k * (k - 1))}\n"
        f"// of their core (rows 1 .. {k - 1}), run[i] from the first, from the merged column pairs\n"
        f"// at offsets 0 and 2 (p, q) and the column at 4 (c): {operations(core, run)}\n"
        f"// maximum operations.\n",
        "class P, class Q, class C", f"void core{window}(P p, Q q, C c, vec* run)", core, run,
        assignments("run", run))
    emit_function(
        out,
        f"\n// windowSize {window}: the {ordinal(rank)} smallest of a window from its core run and its own\n"
        f"// row r(g): {len(emit_order(tail, [result]))} minimum and maximum operations.\n",
        "class Run, class Row", f"vec tail{window}(Run run, Row r)", tail, [result], [f"return {result};"])


def emit_group(out, k, window, rank, group):
    dag, outs, core_dag, core = group_network(k, rank, group)
    check(k, rank, group, dag, outs, core_dag, core)
    if k == 9:
        if window == k - 1:
            for m in (6, 12):
                pair, merged = column_pair(m)
                emit_function(
                    out, f"\n// Two neighbouring sorted lists a and b of {m} merged: m[0] smallest.\n",
                    "class A, class B", f"void merge{m}{m}(A a, B b, vec* m)", pair, merged,
                    assignments("m", merged))
        _, _, fours_dag, fours = group_network(k, rank, group, fours=True)
        check(k, rank, group, dag, outs, fours_dag, fours)
        emit_function(
            out,
            f"\n// windowSize {window}: the same run as core_run{window} from q(g, r), the r-th smallest core\n"
            f"// value of columns g .. g + 3 (g = 0, 4), and c(8, r), of column 8, for 32-bit x86:\n"
            f"// {operations(fours_dag, fours)} maximum operations.\n",
            "class Fours, class Core", f"void core_fours{window}(Fours q, Core c, vec* run)", fours_dag, fours,
            assignments("run", fours))
    own = ", ".join(str(i) for i in list(range(group - 1)) + list(range(k, k + group - 1)))
    emit_function(
        out,
        f"\n// windowSize {window}: of {group} {k} x {k} windows, window j over rows j .. j + {k - 1}, the\n"
        f"// {len(core)} ranks of their core (rows {group - 1} .. {k - 1}) that the windows can need, run[i]\n"
        f"// from c(g, r), the r-th smallest core value of column g: {operations(core_dag, core)}\n"
        f"// maximum operations.\n",
        "class Core", f"void core_run{window}(Core c, vec* run)", core_dag, core,
        assignments("run", core))
    emit_function(
        out,
        f"\n// windowSize {window}: the {ordinal(rank)} smallest of each of the {group} windows from their core's\n"
        f"// run u(i) and r(i, g), row i ({own}) at column g: {operations(dag, outs)}\n"
        f"// maximum operations. On 32-bit x86 the windows are done one after another, the\n"
        f"// last first, which leaves fewer values live across the eight vector registers.\n",
        "class Run, class Row", f"void rank_run{window}(Run u, Row r, vec* out)", dag, outs,
        assignments("out", outs), [[o] for o in reversed(outs)])


main()
