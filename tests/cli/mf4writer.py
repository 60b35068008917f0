"""A small writer of ASAM MDF 4 bus logs (.MF4) for varnock-cli's tests and benchmark.

It lays out the blocks of the MDF 4.1 structure as asammdf's documentation of
the format ("MDF v4 blocks") describes them, one after the other, 8-aligned:
the ID block, HD, DG, CG, CN (composed channels), CC (linear and value
tables), TX, SI, and the data as DT, DZ (deflate or transposition and
deflate), DL lists (behind an HL block or not) and SD; records with ids of
0, 1, 2, 4 or 8 bytes; data bytes in the record, in a VLSD channel group or
in SD blocks; finalized (MDF, cycle counts written) or not (UnFinMF, the last
DT block's length left at its header's, no cycle counts).

A frame is a dict: t (ns since the start), kind ("data", "remote", "error"),
bus, id, ext, fd, brs, esi, dlc, len, data (bytes), dir (0 Rx, 1 Tx).
`write(frames, **options)` gives the file's bytes; the groups each frame goes
to, and so the order of frames of one time, are `groups(frames, ...)`'s.
"""

import struct
import zlib

FD_LENGTHS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64]
KINDS = {"data": "CAN_DataFrame", "remote": "CAN_RemoteFrame", "error": "CAN_ErrorFrame"}


class Blocks:
    """The file's bytes, block by block, and links patched in afterwards."""

    def __init__(self, unfinalized=False, version=411, flags=0x25):
        ident = b"UnFinMF " if unfinalized else b"MDF     "
        text = ("%d.%02d    " % (version // 100, version % 100)).encode()[:8]
        self.buf = bytearray(ident + text + b"varnock " + bytes(4) + struct.pack("<H", version)
                             + bytes(30) + struct.pack("<HH", flags if unfinalized else 0, 0))
        self.data = [0]  # the last data block of each stream (0: a DZ block)

    def add(self, kind, links=(), data=b"", length=None):
        while len(self.buf) % 8:
            self.buf += b"\0"
        at = len(self.buf)
        size = 24 + 8 * len(links) + len(data)
        self.buf += b"##" + kind.encode() + bytes(4)
        self.buf += struct.pack("<QQ", size if length is None else length, len(links))
        self.buf += struct.pack("<%dQ" % len(links), *links) + data
        return at

    def link(self, block, index, target):
        struct.pack_into("<Q", self.buf, block + 24 + 8 * index, target)

    def text(self, text):
        return self.add("TX", (), text.encode() + b"\0") if text else 0

    def conversion(self, kind, values):
        data = struct.pack("<BBHHHdd", kind, 0, 0, 0, len(values), 0, 0)
        return self.add("CC", (0, 0, 0, 0), data + struct.pack("<%dd" % len(values), *values))

    def channel(self, name, byte=0, bit=0, bits=0, ctype=0, dtype=0, sync=0, conversion=0,
                data=0, composition=0):
        fields = struct.pack("<BBBBIIIIBBH6d", ctype, sync, dtype, bit, byte, bits, 0, 0, 0, 0, 0,
                             *([0.0] * 6))
        return self.add("CN", (0, composition, self.text(name), 0, conversion, data, 0, 0), fields)


def chain(blocks, offsets, index=0):
    """Links each block to the next by its link `index`; the first's offset."""
    for a, b in zip(offsets, offsets[1:]):
        blocks.link(a, index, b)
    return offsets[0] if offsets else 0


# Where each field of a frame lies: (byte, bit, bits), the data bytes at DATA.
# Two placements, as two files of one logger differ.
PLACES = {
    "a": dict(time=(0, 0, 64), bus=(8, 0, 8), id=(9, 0, 29), ide=(12, 7, 1), dlc=(13, 0, 4),
              dir=(13, 4, 1), edl=(13, 5, 1), brs=(13, 6, 1), esi=(13, 7, 1), len=(14, 0, 7),
              data=15),
    "b": dict(time=(0, 0, 64), bus=(13, 2, 2), id=(8, 3, 29), ide=(8, 0, 1), dlc=(13, 4, 4),
              dir=(13, 0, 1), edl=(12, 0, 1), brs=(13, 1, 1), esi=(12, 7, 1), len=(12, 1, 7),
              data=14),
}
FIELDS = {"data": ["bus", "id", "ide", "dlc", "len", "dir", "edl", "brs", "esi"],
          "remote": ["bus", "id", "ide", "dlc", "len", "dir"], "error": ["bus"]}
NAMES = {"bus": "BusChannel", "id": "ID", "ide": "IDE", "dlc": "DLC", "len": "DataLength",
         "dir": "Dir", "edl": "EDL", "brs": "BRS", "esi": "ESI", "data": "DataBytes"}


def value_of(frame, field):
    return {"bus": frame.get("bus", 1), "id": frame.get("id", 0), "ide": int(frame.get("ext", True)),
            "dlc": frame.get("dlc", 8), "len": frame.get("len", 8), "dir": frame.get("dir", 0),
            "edl": int(frame.get("fd", False)), "brs": int(frame.get("brs", False)),
            "esi": int(frame.get("esi", False))}[field]


def groups(frames, split="kind"):
    """The channel groups the frames go to: keys in order, and each frame's key."""
    keys = []
    for f in frames:
        key = {"kind": f.get("kind", "data"), "bus": (f.get("kind", "data"), f.get("bus", 1)),
               "one": "data"}[split]
        if key not in keys:
            keys.append(key)
    return keys


def key_of(frame, split):
    return {"kind": frame.get("kind", "data"),
            "bus": (frame.get("kind", "data"), frame.get("bus", 1)), "one": "data"}[split]


def write(frames, ids=1, split="kind", each_dg=False, data="dt", block=None, per_list=3, hl=False,
          bytes_in="record", width=8, unfinalized=False, place="a", composed=True,
          virtual_bus=False, time="u64ns", start=1_700_000_000_000_000_000, local=False,
          chunk=None, extra=(), version=411, flags=0x25, vlsd_before=(), vlsd_shared=()):
    """The file's bytes. Options:

    ids       record id bytes (0: each group in a data group of its own, sorted)
    split     groups by "kind", by ("bus") kind and bus, or "one" group
    each_dg   each group in a data group of its own (always so with ids=0)
    data      "dt", "dz" or "dz-transposed"; `block`: data bytes per block (a DL list
              of `per_list` links per DL block, behind an HL block if `hl`)
    bytes_in  the data bytes "record" (`width` bytes), "vlsd" (a VLSD group) or "sd"
    place     the fields' placement, "a" or "b"; `composed`: fields in a composed
              channel, else channels of their own; `virtual_bus`: the bus a virtual
              channel of factor 0 (split by bus then)
    time      "u64ns" (u64 ns), "f64ns" (float ns times 1e-9) or "u48us" (48-bit us)
    chunk     records written in chunks of this many per group, not in time order
    vlsd_before, vlsd_shared  data frames, by their index in `frames`, whose VLSD record
              is written right before the frame's record, not after it; or not written,
              the frame's record giving the offset of its group's VLSD record before
    extra     other groups: "lin" (a LIN bus group, records too), "signal"
    """
    b = Blocks(unfinalized, version, flags)
    hd = b.add("HD", (0,) * 6, struct.pack("<QhhBBBBdd", start, 60, 0, 1 if local else 2, 0, 0,
                                           0, 0, 0))
    if ids == 0:
        each_dg = True
    keys = groups(frames, split)
    places = PLACES[place]
    dg_blocks = []
    group_list = []  # (dg index, key, cg offset, record id, record size, vlsd cg offset)
    plan = [[k] for k in keys] if each_dg else [keys]
    record_ids = iter(range(1, 10_000))
    for dg_keys in plan:
        cgs = []
        for key in dg_keys:
            kind = key[0] if isinstance(key, tuple) else key
            name = KINDS[kind]
            size = places["data"]
            if kind == "data":
                size += width if bytes_in == "record" else 8
            rid = next(record_ids) * (0x01010101 if ids >= 4 else 1)
            if ids == 2:
                rid = 0x0100 + rid
            fields = []
            tconv = {"u64ns": b.conversion(1, (0, 1e-9)), "f64ns": b.conversion(1, (0, 1e-9)),
                     "u48us": b.conversion(1, (0, 1e-6))}[time]
            tbits = 48 if time == "u48us" else 64
            master = b.channel("Timestamp", 0, 0, tbits, ctype=2, sync=1,
                               dtype=4 if time == "f64ns" else 0, conversion=tconv)
            vlsd_cg = 0
            for field in FIELDS[kind] + (["data"] if kind == "data" else []):
                full = name + "." + NAMES[field]
                if field == "data":
                    if bytes_in == "record":
                        fields.append(b.channel(full, places["data"], 0, 8 * width, dtype=10))
                    else:
                        fields.append(b.channel(full, places["data"], 0, 64, ctype=1, dtype=10))
                    continue
                if field == "bus" and virtual_bus:
                    bus = key[1] if isinstance(key, tuple) else 1
                    fields.append(b.channel(full, ctype=6, conversion=b.conversion(1, (bus, 0))))
                    continue
                byte, bit, bits = places[field]
                conv = 0
                if field == "len" and kind == "data":
                    # the data length from the DLC's bits, through a value table
                    byte, bit, bits = places["dlc"]
                    table = []
                    for dlc, n in enumerate(FD_LENGTHS):
                        table += [dlc, n]
                    conv = b.conversion(5, table)
                fields.append(b.channel(full, byte, bit, bits, conversion=conv))
            if composed:
                top = b.channel(name, 8, 0, 8 * (size - 8), dtype=10, composition=chain(b, fields))
                first = chain(b, [master, top])
            else:
                first = chain(b, [master] + fields)
            source = b.add("SI", (b.text("CAN"), b.text("CAN"), 0), bytes([2, 2, 0]) + bytes(5))
            cg = b.add("CG", (0, first, b.text(name), source, 0, 0),
                       struct.pack("<QQHHIII", rid if ids else 0, 0, 0x6, 0, 0, size - 0, 0))
            cgs.append(cg)
            if kind == "data" and bytes_in == "vlsd":
                vlsd_cg = b.add("CG", (0, 0, 0, 0, 0, 0),
                                struct.pack("<QQHHIII", next(record_ids), 0, 0x1, 0, 0, 0, 0))
                cgs.append(vlsd_cg)
                for f in fields:
                    if struct.unpack_from("<B", b.buf, f + 88)[0] == 1:
                        b.link(f, 5, vlsd_cg)
            group_list.append(dict(dg=len(dg_blocks), key=key, cg=cg, rid=rid, size=size,
                                   vlsd=vlsd_cg, fields=fields))
        for name in extra:
            cgs.append(extra_group(b, name, next(record_ids), group_list, len(dg_blocks)))
        dg = b.add("DG", (0, chain(b, cgs), 0, 0), bytes([ids]) + bytes(7))
        dg_blocks.append(dg)
    b.link(hd, 0, chain(b, dg_blocks))

    # The records, group by group, then each data group's stream.
    order = sorted(range(len(frames)), key=lambda i: frames[i]["t"])
    by_key = {g["key"]: g for g in group_list}
    streams = [bytearray() for _ in dg_blocks]
    sd_streams = {id(g): bytearray() for g in group_list}
    vlsd_at = {id(g): 0 for g in group_list}
    counts = {id(g): 0 for g in group_list}
    last_vlsd = {}  # by group: the offset of its last VLSD record
    if chunk:
        pieces = {}
        for i in order:
            pieces.setdefault(key_of(frames[i], split), []).append(i)
        order = []
        queues = [pieces[k] for k in keys if k in pieces]
        while any(queues):
            for q in queues:
                order += q[:chunk]
                del q[:chunk]
    for i in order:
        f = frames[i]
        g = by_key[key_of(f, split)]
        rec = bytearray(g["size"])
        t = f["t"]
        if time == "f64ns":
            struct.pack_into("<d", rec, 0, float(t))
        elif time == "u48us":
            rec[0:6] = (t // 1000).to_bytes(6, "little")
        else:
            struct.pack_into("<Q", rec, 0, t)
        kind = f.get("kind", "data")
        for field in FIELDS[kind]:
            if field == "bus" and virtual_bus:
                continue
            if field == "len" and kind == "data":
                continue
            byte, bit, bits = places[field]
            v = value_of(f, field)
            word = int.from_bytes(rec[byte:byte + 8].ljust(8, b"\0"), "little")
            word |= (v & ((1 << bits) - 1)) << bit
            end = min(byte + 8, len(rec))
            rec[byte:end] = word.to_bytes(8, "little")[:end - byte]
        payload = bytes(f.get("data", b""))
        out = streams[g["dg"]]
        rid = g["rid"].to_bytes(ids, "little") if ids else b""
        shared = bytes_in == "vlsd" and i in vlsd_shared and id(g) in last_vlsd
        if kind == "data" and bytes_in == "record":
            rec[places["data"]:places["data"] + width] = payload.ljust(width, b"\0")[:width]
        elif kind == "data":
            where = sd_streams[id(g)] if bytes_in == "sd" else None
            offset = (len(where) if where is not None else
                      last_vlsd[id(g)] if shared else vlsd_at[id(g)])
            struct.pack_into("<Q", rec, places["data"], offset)
            if where is not None:
                where += struct.pack("<I", len(payload)) + payload
            elif not shared:
                last_vlsd[id(g)] = vlsd_at[id(g)]
                vlsd_at[id(g)] += 4 + len(payload)
        vlsd = b""
        if kind == "data" and bytes_in == "vlsd" and not shared:
            vid = struct.unpack_from("<Q", b.buf, g["vlsd"] + 72)[0]
            vlsd = vid.to_bytes(ids, "little") + struct.pack("<I", len(payload)) + payload
        out += vlsd + rid + rec if i in vlsd_before else rid + rec + vlsd
        counts[id(g)] += 1
        for name in extra:
            if name == "lin":
                lin = next(x for x in group_list if x.get("lin") and x["dg"] == g["dg"])
                out += lin["rid"].to_bytes(ids, "little") + struct.pack("<Q", t) + bytes(8)
                lin["count"] += 1
    if not unfinalized:
        for g in group_list:
            struct.pack_into("<Q", b.buf, g["cg"] + 24 + 48 + 8, g.get("count", counts.get(id(g), 0)))
    for dg, stream in zip(dg_blocks, streams):
        sizes = [g["size"] + ids for g in group_list if g["dg"] == dg_blocks.index(dg)]
        b.link(dg, 2, data_blocks(b, bytes(stream), "DT", data, block, per_list, hl,
                                  sizes[0] if sizes else 1))
    for g in group_list:
        if bytes_in == "sd" and g["key"] in by_key and sd_streams[id(g)]:
            sd = data_blocks(b, bytes(sd_streams[id(g)]), "SD", data, block, per_list, hl, 1)
            for f in g["fields"]:
                if struct.unpack_from("<B", b.buf, f + 88)[0] == 1:
                    b.link(f, 5, sd)
    if unfinalized and b.data[-1]:
        # The block its writer was writing when it stopped: its length not written yet.
        struct.pack_into("<Q", b.buf, b.data[-1] + 8, 24)
    return bytes(b.buf)


def extra_group(b, name, rid, group_list, dg):
    if name == "lin":
        fields = [b.channel("LIN_Frame.ID", 8, 0, 6), b.channel("LIN_Frame.DataBytes", 9, 0, 56,
                                                                 dtype=10)]
        top = b.channel("LIN_Frame", 8, 0, 64, dtype=10, composition=chain(b, fields))
        first = chain(b, [b.channel("Timestamp", 0, 0, 64, ctype=2, sync=1), top])
        source = b.add("SI", (b.text("LIN"), 0, 0), bytes([2, 3, 0]) + bytes(5))
        cg = b.add("CG", (0, first, b.text("LIN_Frame"), source, 0, 0),
                   struct.pack("<QQHHIII", rid, 0, 0x6, 0, 0, 16, 0))
        group_list.append(dict(dg=dg, key=("lin", dg), cg=cg, rid=rid, size=16, vlsd=0, fields=[],
                               lin=True, count=0))
        return cg
    first = chain(b, [b.channel("Time", 0, 0, 64, ctype=2, sync=1),
                      b.channel("EngineSpeed", 8, 0, 16)])
    return b.add("CG", (0, first, b.text("Signals"), 0, 0, 0),
                 struct.pack("<QQHHIII", rid, 0, 0, 0, 0, 10, 0))


def data_blocks(b, stream, kind, data, block, per_list, hl, columns):
    """The blocks that hold `stream`, their lists first (as a writer that
    appends its data lays them out); the link to the first."""
    pieces = [stream[i:i + block] for i in range(0, len(stream), block)] if block else [stream]
    lists = []
    if block is not None:
        for i in range(0, len(pieces), per_list):
            part = pieces[i:i + per_list]
            offsets = [sum(len(p) for p in part[:n]) for n in range(len(part))]
            lists.append((b.add("DL", (0,) * (1 + len(part)), bytes(4) + struct.pack("<I", len(part))
                                + struct.pack("<%dQ" % len(part), *offsets)), i))
        chain(b, [at for at, _ in lists])
    head = b.add("HL", (lists[0][0],), struct.pack("<HB", 0, 0) + bytes(5)) if hl else None
    links = []
    for piece in pieces:
        if data == "dt":
            links.append(b.add(kind, (), piece))
        else:
            transposed = data == "dz-transposed"
            body = transpose(piece, columns) if transposed else piece
            packed = zlib.compress(body)
            links.append(b.add("DZ", (), kind.encode() + bytes([1 if transposed else 0, 0])
                               + struct.pack("<IQQ", columns if transposed else 0, len(piece),
                                             len(packed)) + packed))
    b.data.append(links[-1] if data == "dt" else 0)
    if block is None:
        return links[0]
    for at, first in lists:
        for n, link in enumerate(links[first:first + per_list]):
            b.link(at, 1 + n, link)
    return head if hl else lists[0][0]


def transpose(data, columns):
    """Each column's bytes in turn for the whole rows; the rest as it is."""
    rows = len(data) // columns
    out = bytearray()
    for c in range(columns):
        out += data[c:rows * columns:columns]
    return bytes(out + data[rows * columns:])
