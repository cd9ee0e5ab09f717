#!/usr/bin/python3
# An X selection owner that breaks the rules on purpose (python3-xlib). It
# offers UTF8_STRING and answers a request for it with an incremental (INCR)
# transfer that never suits the reader:
#   hostileSelectionOwner.py SELECTION flood BYTES ANNOUNCED
#       chunks of 128 KiB, each as soon as the last is taken, up to BYTES, then
#       the end; the size it announces at the start (a lower bound) is ANNOUNCED
#   hostileSelectionOwner.py SELECTION drip         16 bytes every 3 s, without end
# It prints "owner" once it owns SELECTION (CLIPBOARD or PRIMARY), then per
# transfer "sent N" after each chunk and "gone N S" when the reader's window
# went away, N bytes and S seconds after the request. It runs until killed.
import select
import sys
import time

from Xlib import X, display, error
from Xlib.protocol import event

CHUNK = 128 << 10
DRIP = 16
DRIP_EVERY = 3.0

name, mode = sys.argv[1], sys.argv[2]
total = int(sys.argv[3]) if mode == "flood" else 0
announced = int(sys.argv[4]) if mode == "flood" else DRIP

d = display.Display()
own = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
selection = d.intern_atom(name)
TARGETS = d.intern_atom("TARGETS")
UTF8 = d.intern_atom("UTF8_STRING")
INCR = d.intern_atom("INCR")
ATOM = d.intern_atom("ATOM")
own.set_selection_owner(selection, X.CurrentTime)
if d.get_selection_owner(selection) != own:
    sys.exit("the selection could not be taken")
print("owner", flush=True)

transfers = {}  # (requestor id, property) -> state


def notify(req, prop):
    req.requestor.send_event(
        event.SelectionNotify(
            time=req.time, requestor=req.requestor, selection=req.selection, target=req.target,
            property=prop,
        ),
        onerror=error.CatchError(),
    )


def send_chunk(key, state):
    size = min(CHUNK, total - state["sent"]) if mode == "flood" else DRIP
    state["window"].change_property(
        key[1], UTF8, 8, b"x" * size, onerror=error.CatchError()
    )
    state["sent"] += size
    state["due"] = None
    print("sent", state["sent"], flush=True)


while True:
    now = time.monotonic()
    for key, state in transfers.items():
        if state["due"] is not None and state["due"] <= now:
            send_chunk(key, state)
    d.flush()
    waits = [s["due"] - now for s in transfers.values() if s["due"] is not None]
    if d.pending_events() == 0:
        select.select([d.fileno()], [], [], max(0.0, min(waits)) if waits else None)
    while d.pending_events() > 0:
        ev = d.next_event()
        if ev.type == X.SelectionRequest:
            prop = ev.property or ev.target
            if ev.target == TARGETS:
                ev.requestor.change_property(prop, ATOM, 32, [TARGETS, UTF8])
                notify(ev, prop)
            elif ev.target == UTF8:
                ev.requestor.change_attributes(
                    event_mask=X.PropertyChangeMask | X.StructureNotifyMask
                )
                ev.requestor.change_property(prop, INCR, 32, [announced])
                transfers[(ev.requestor.id, prop)] = {
                    "window": ev.requestor, "sent": 0, "due": None, "start": time.monotonic(),
                    "started": False,
                }
                notify(ev, prop)
            else:
                notify(ev, X.NONE)
        elif ev.type == X.PropertyNotify and ev.state == X.PropertyDelete:
            key = (ev.window.id, ev.atom)
            state = transfers.get(key)
            if state is None:
                continue
            if mode == "flood":
                if state["sent"] >= total:
                    # The end: an empty chunk.
                    ev.window.change_property(key[1], UTF8, 8, b"", onerror=error.CatchError())
                    del transfers[key]
                else:
                    state["due"] = time.monotonic()
            else:
                state["due"] = time.monotonic() + (DRIP_EVERY if state["started"] else 0)
                state["started"] = True
        elif ev.type == X.DestroyNotify:
            for key in [k for k in transfers if k[0] == ev.window.id]:
                state = transfers.pop(key)
                print("gone", state["sent"], round(time.monotonic() - state["start"], 2), flush=True)
