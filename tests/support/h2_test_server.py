#!/usr/bin/env python3
"""An HTTP/2 server for the tests: prior knowledge, no TLS, on python3-h2.

Listens on 127.0.0.1 at a port the kernel picks and prints that port as its
first line. Every connection runs on a thread of its own; each request gets:

  /fields      200; the body lists the request's fields as this server
               decoded them, one "name: value" line each, then an empty line,
               then the request's body
  /no-content  204 without a body
  anything     404 without a body

Inbound fields are not checked or changed, so pseudo-headers typed by hand
arrive as sent.
"""
import socket
import sys
import threading

import h2.config
import h2.connection
import h2.events


def respond(conn, stream_id, fields, body):
    path = dict(fields).get(b":path", b"")
    if path == b"/fields":
        text = b"".join(name + b": " + value + b"\n" for name, value in fields) + b"\n" + body
        conn.send_headers(stream_id, [(b":status", b"200"), (b"content-length", str(len(text)).encode())])
        conn.send_data(stream_id, text, end_stream=True)
    elif path == b"/no-content":
        conn.send_headers(stream_id, [(b":status", b"204")], end_stream=True)
    else:
        conn.send_headers(stream_id, [(b":status", b"404")], end_stream=True)


def serve(sock):
    config = h2.config.H2Configuration(
        client_side=False,
        header_encoding=None,
        validate_inbound_headers=False,
        normalize_inbound_headers=False,
    )
    conn = h2.connection.H2Connection(config=config)
    conn.initiate_connection()
    sock.sendall(conn.data_to_send())
    requests = {}
    with sock:
        while True:
            data = sock.recv(65536)
            if not data:
                return
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    requests[event.stream_id] = [event.headers, b""]
                elif isinstance(event, h2.events.DataReceived):
                    requests[event.stream_id][1] += event.data
                    conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                elif isinstance(event, h2.events.StreamEnded):
                    fields, body = requests.pop(event.stream_id)
                    respond(conn, event.stream_id, fields, body)
            sock.sendall(conn.data_to_send())


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
