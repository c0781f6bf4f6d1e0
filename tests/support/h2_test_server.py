#!/usr/bin/env python3
"""An HTTP/2 server for the tests: prior knowledge, no TLS, on python3-h2.

Listens on 127.0.0.1 at a port the kernel picks and prints that port as its
first line. Every connection runs on a thread of its own; each request gets:

  /fields      200; the body lists the request's fields as this server
               decoded them, one "name: value" line each, then an empty line,
               then the request's body
  /no-content  204 without a body
  anything     404 without a body

Hostile answers, each 200 with a Content-Length of 100000 and the first
PART_BYTES (30000) of a body of "x" before the trouble:

  /goaway      then GOAWAY (INTERNAL_ERROR, last stream: this one), and
               the connection closes
  /reset       then RST_STREAM (CANCEL) on the stream
  /stall       then nothing more; the connection stays
  /malformed   then a SETTINGS frame of 5 bytes, which no SETTINGS can be
  /no-status   a HEADERS frame without :status, then nothing

  /hold-body   the request's body is never acknowledged, so its sender's
               flow-control window stays shut; nothing is answered

With "--window N" every connection's SETTINGS set INITIAL_WINDOW_SIZE to N,
so that a small request body fills a stream's window.

Inbound fields are not checked or changed, so pseudo-headers typed by hand
arrive as sent.
"""
import socket
import sys
import threading

import h2.config
import h2.connection
import h2.errors
import h2.events
import h2.settings

PART_BYTES = 30000
DECLARED_BYTES = 100000


def send_part(conn, stream_id):
    conn.send_headers(stream_id, [(b":status", b"200"), (b"content-length", str(DECLARED_BYTES).encode())])
    left = PART_BYTES
    while left > 0:
        piece = min(left, conn.max_outbound_frame_size)
        conn.send_data(stream_id, b"x" * piece)
        left -= piece


def respond(conn, stream_id, fields, body):
    """Queues the answer; returns the raw bytes to send after it and whether
    the connection closes then."""
    path = dict(fields).get(b":path", b"")
    if path in (b"/goaway", b"/reset", b"/stall", b"/malformed"):
        send_part(conn, stream_id)
        if path == b"/goaway":
            conn.close_connection(error_code=h2.errors.ErrorCodes.INTERNAL_ERROR, last_stream_id=stream_id)
            return b"", True
        if path == b"/reset":
            conn.reset_stream(stream_id, error_code=h2.errors.ErrorCodes.CANCEL)
        if path == b"/malformed":
            return b"\x00\x00\x05\x04\x00\x00\x00\x00\x00" + b"\x00" * 5, False
        return b"", False
    if path == b"/no-status":
        conn.send_headers(stream_id, [(b"content-length", b"0")])
        return b"", False
    if path == b"/fields":
        text = b"".join(name + b": " + value + b"\n" for name, value in fields) + b"\n" + body
        conn.send_headers(stream_id, [(b":status", b"200"), (b"content-length", str(len(text)).encode())])
        conn.send_data(stream_id, text, end_stream=True)
    elif path == b"/no-content":
        conn.send_headers(stream_id, [(b":status", b"204")], end_stream=True)
    else:
        conn.send_headers(stream_id, [(b":status", b"404")], end_stream=True)
    return b"", False


def serve(sock, window):
    # A client that resets the connection ends it; that is no fault here.
    try:
        converse(sock, window)
    except ConnectionError:
        pass


def converse(sock, window):
    config = h2.config.H2Configuration(
        client_side=False,
        header_encoding=None,
        validate_inbound_headers=False,
        normalize_inbound_headers=False,
        validate_outbound_headers=False,
    )
    conn = h2.connection.H2Connection(config=config)
    conn.initiate_connection()
    if window is not None:
        conn.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: window})
    sock.sendall(conn.data_to_send())
    requests = {}
    held = set()  # streams whose body is never acknowledged
    with sock:
        while True:
            data = sock.recv(65536)
            if not data:
                return
            raw, close = b"", False
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    requests[event.stream_id] = [event.headers, b""]
                    if dict(event.headers).get(b":path") == b"/hold-body":
                        held.add(event.stream_id)
                elif isinstance(event, h2.events.DataReceived):
                    if event.stream_id in held:
                        continue
                    requests[event.stream_id][1] += event.data
                    conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                elif isinstance(event, h2.events.StreamEnded):
                    fields, body = requests.pop(event.stream_id)
                    if event.stream_id not in held:
                        raw, close = respond(conn, event.stream_id, fields, body)
            sock.sendall(conn.data_to_send() + raw)
            if close:
                return


def main():
    window = int(sys.argv[sys.argv.index("--window") + 1]) if "--window" in sys.argv else None
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, window), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
