#!/usr/bin/env python3
"""A TCP proxy that stands for a network with a round trip of 2 x DELAY.

    latency_proxy.py LISTEN_PORT[,LISTEN_PORT...] TARGET_HOST TARGET_PORT
                     [--delay-ms 5] [--silent PORT[,PORT...]]

Every chunk read on a connection is written to the other side DELAY after
its own arrival, in each direction, in the order it came; nothing else is
held back, so the bandwidth is what the machine gives. A half close travels
the same way, behind the data before it. Each listening port stands for a
device of its own, all of them in front of one target. A silent port stands
for a device that hangs: it accepts connections, reads what comes and never
answers. Prints "ready" once it listens on every port.
"""
import argparse
import asyncio
import collections
import selectors
import socket


class Half:
    """One direction of a connection: reads from its source, writes to its sink late."""

    def __init__(self, loop, delay):
        self.loop = loop
        self.delay = delay
        self.pending = collections.deque()  # (due, bytes or None for the end)
        self.source = None  # transport read from
        self.sink = None  # transport written to, once it exists
        self.sink_full = False
        self.ended = False  # the end went out
        self.on_end = lambda: None

    def arrived(self, data):
        due = self.loop.time() + self.delay
        self.pending.append((due, data))
        if self.sink is not None:
            self.loop.call_at(due, self.flush)

    def connected(self, sink):
        self.sink = sink
        for due, _ in self.pending:
            self.loop.call_at(due, self.flush)

    def flush(self):
        # The timers of equal deadlines may run in any order: whichever runs
        # writes everything due so far, in arrival order.
        now = self.loop.time()
        while self.pending and self.pending[0][0] <= now:
            _, data = self.pending.popleft()
            if self.sink.is_closing():
                continue
            if data is None:
                try:
                    if self.sink.can_write_eof():
                        self.sink.write_eof()
                except OSError:
                    # The peer is gone already: closing its side lets the
                    # other side close too, instead of both staying open.
                    self.sink.close()
                self.ended = True
                self.on_end()
            else:
                self.sink.write(data)


class Side(asyncio.Protocol):
    """One socket of a proxied connection, feeding the half that leaves it."""

    def __init__(self, out_half, in_half, on_lost):
        self.out = out_half  # data read here goes this way
        self.into = in_half  # data written here comes this way
        self.on_lost = on_lost
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport
        transport.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.out.source = transport

    def data_received(self, data):
        self.out.arrived(data)

    def eof_received(self):
        self.out.arrived(None)
        return True  # keep the other direction open

    def connection_lost(self, exc):
        self.on_lost()

    # The socket written to is full: stop reading from the one that feeds it
    # (the same flow control the network would apply).
    def pause_writing(self):
        if self.into.source is not None:
            self.into.source.pause_reading()

    def resume_writing(self):
        if self.into.source is not None:
            self.into.source.resume_reading()


def listening(port):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(128)
    listener.setblocking(False)
    return listener


async def silent(listener):
    loop = asyncio.get_running_loop()

    async def swallow(sock):
        try:
            while await loop.sock_recv(sock, 65536):
                pass
        except OSError:
            pass
        sock.close()

    while True:
        sock, _ = await loop.sock_accept(listener)
        loop.create_task(swallow(sock))


async def serve(listener, host, port, delay):
    loop = asyncio.get_running_loop()

    async def accept(client_sock):
        up_half = Half(loop, delay)  # client -> server
        down_half = Half(loop, delay)  # server -> client
        sides = []

        def lost():
            # Either socket gone: close the other once what is owed to it is due.
            for side in sides:
                if side.transport is not None and not side.transport.is_closing():
                    loop.call_at(loop.time() + delay + 0.001, side.transport.close)

        def ended():
            # Both ways ended: each socket said its last and heard the
            # other's, and nothing else would close them.
            if up_half.ended and down_half.ended:
                for side in sides:
                    if side.transport is not None:
                        side.transport.close()

        up_half.on_end = down_half.on_end = ended
        client = Side(up_half, down_half, lost)
        sides.append(client)
        await loop.connect_accepted_socket(lambda: client, client_sock)
        try:
            server_transport, server = await loop.create_connection(
                lambda: Side(down_half, up_half, lost), host, port)
        except OSError:
            client.transport.close()
            return
        sides.append(server)
        up_half.connected(server_transport)
        down_half.connected(client.transport)

    while True:
        sock, _ = await loop.sock_accept(listener)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        loop.create_task(accept(sock))


async def serve_all(ports, silent_ports, host, port, delay):
    # Every port listens before "ready" is printed.
    tasks = [serve(listening(p), host, port, delay) for p in ports]
    tasks += [silent(listening(p)) for p in silent_ports]
    print("ready", flush=True)
    await asyncio.gather(*tasks)


def port_list(text):
    return [int(p) for p in text.split(",") if p]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("listen_ports", type=port_list)
    p.add_argument("host")
    p.add_argument("port", type=int)
    p.add_argument("--delay-ms", type=float, default=5.0)
    p.add_argument("--silent", type=port_list, default=[])
    a = p.parse_args()
    # select() waits to the microsecond; epoll rounds every wait up to a
    # whole millisecond, which would lengthen each delay by up to that much.
    loop = asyncio.SelectorEventLoop(selectors.SelectSelector())
    try:
        loop.run_until_complete(
            serve_all(a.listen_ports, a.silent, a.host, a.port, a.delay_ms / 1000))
    except KeyboardInterrupt:
        pass
    finally:
        loop.close()


if __name__ == "__main__":
    main()
