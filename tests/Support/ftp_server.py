#!/usr/bin/python3
"""A local FTP server for the tests: pyftpdlib on 127.0.0.1, a free port.

In the mode "tls-resumed-only" a transfer is refused ("522") when its data
connection did not resume a TLS session of the login, as vsftpd does by
default (require_ssl_reuse), and a data connection brings the client no
fresh session to resume.

Prints "PORT <n>" on standard output once it listens (or "SKIP <why>" when
pyftpdlib cannot be imported), then serves until killed. Every command it
receives is appended to the commands file, one per line, the argument of
PASS masked.

The password comes from the environment (ORVANEL_FTP_PASSWORD), never from
the command line.
"""
import argparse
import os
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--commands", required=True)
    parser.add_argument("--mode", choices=["plain", "tls", "tls-resumed-only", "throttled", "passive-ahead"], default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--read-limit", type=int, default=64 * 1024)
    args = parser.parse_args()

    try:
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
        from pyftpdlib.servers import FTPServer
    except ImportError as error:
        print("SKIP pyftpdlib cannot be imported by /usr/bin/python3: %s" % error, flush=True)
        return 0

    import logging
    logging.basicConfig(level=logging.WARNING)

    commands = open(args.commands, "a", buffering=1, encoding="utf-8", errors="backslashreplace")

    def record(line, cmd, arg):
        # A password is masked; an empty one shows as a bare PASS.
        shown = "****" if cmd == "PASS" and arg else arg
        commands.write("%s %s\n" % (cmd, shown) if shown else "%s\n" % cmd)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, os.environ.get("ORVANEL_FTP_PASSWORD", ""), args.root,
                        perm="elradfmwMT")

    base = FTPHandler
    if args.mode in ("tls", "tls-resumed-only"):
        try:
            from OpenSSL import SSL
            from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        except ImportError as error:
            print("SKIP pyOpenSSL cannot be imported by /usr/bin/python3: %s" % error, flush=True)
            return 0

        class HandshakingDTP(TLS_DTPHandler):
            # The client starts the data connection's handshake before it
            # sends LIST or STOR; without this the connection is dropped.
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        context = SSL.Context(SSL.SSLv23_METHOD)
        context.set_options(SSL.OP_NO_SSLv2 | SSL.OP_NO_SSLv3)
        context.use_certificate_chain_file(args.cert)
        context.use_privatekey_file(args.key)
        context.set_session_id(b"orvanel-tests")
        base = TLS_FTPHandler
        base.ssl_context = context
        base.tls_control_required = True
        base.tls_data_required = True
        base.dtp_handler = HandshakingDTP
        if args.mode == "tls-resumed-only":
            import ctypes
            from OpenSSL._util import ffi, lib as openssl
            libssl = ctypes.CDLL("libssl.so.3")
            libssl.SSL_set_num_tickets.argtypes = [ctypes.c_void_p, ctypes.c_size_t]

            class ResumedOnlyDTP(HandshakingDTP):
                # No fresh session on a data connection: the client resumes
                # the login's again, as it must when the one sent there comes
                # after it closed the connection. The transfer's command may
                # come before the handshake ends or after it.
                refused = False

                def secure_connection(self, ssl_context):
                    super().secure_connection(ssl_context)
                    if isinstance(self.socket, SSL.Connection):
                        libssl.SSL_set_num_tickets(int(ffi.cast("uintptr_t", self.socket._ssl)), 0)

                def resumed(self):
                    return self._ssl_established and openssl.SSL_session_reused(self.socket._ssl)

                def handle_ssl_established(self):
                    super().handle_ssl_established()
                    if self.cmd is not None and not self.resumed():
                        self.refuse()

                def refuse(self):
                    self.refused = True
                    self._error = True  # closed at once, without TLS's goodbye
                    self.close()
                    self.cmd_channel.respond("522 SSL connection failed: session reuse required")

                def handle_close(self):
                    if not self.refused:
                        super().handle_close()

            base.dtp_handler = ResumedOnlyDTP

    class RecordingHandler(base):
        def pre_process_command(self, line, cmd, arg):
            record(line, cmd, arg)
            # A test that puts ".refuse-delete" at the top has every DELE
            # refused, as a server that keeps what it was given does.
            if cmd == "DELE" and os.path.exists(os.path.join(args.root, ".refuse-delete")):
                self.respond("550 Deleting is not allowed here.")
                return None
            return super().pre_process_command(line, cmd, arg)

    handler = RecordingHandler
    if args.mode == "tls-resumed-only":
        class ResumedOnlyHandler(RecordingHandler):
            def pre_process_command(self, line, cmd, arg):
                data = self.data_channel
                if (cmd in ("STOR", "APPE", "STOU", "RETR", "LIST", "NLST", "MLSD") and data is not None
                        and data._ssl_established and not data.resumed()):
                    record(line, cmd, arg)
                    data.refuse()
                    return None
                return super().pre_process_command(line, cmd, arg)

        handler = ResumedOnlyHandler
    if args.mode == "passive-ahead":
        class PassiveAheadHandler(RecordingHandler):
            # The answer to the next transfer's EPSV goes out before it is
            # asked, in one write with the "226" that ends a transfer, as a
            # quick server's answer comes in with the client's next read:
            # the client finds its "229" already read when it asks. Its EPSV
            # then gets no answer of its own. Only for transfers that follow
            # each other in one folder (any other command after a "226"
            # would read that "229" as its answer).
            _held = None
            _answered_ahead = False

            def respond(self, resp, logfun=None):
                if resp.startswith("226 ") and self._held is None and not self._answered_ahead:
                    self._held = resp
                    self.ioloop.call_later(0, self._answer_ahead)
                    return
                if self._held is not None and resp.startswith("229 "):
                    held, self._held = self._held, None
                    self._last_response = resp
                    self.push(held + "\r\n" + resp + "\r\n")
                    return
                super().respond(resp)

            def _answer_ahead(self):
                self._answered_ahead = True
                self._make_epasv(extmode=True)

            def pre_process_command(self, line, cmd, arg):
                if cmd == "EPSV" and self._answered_ahead:
                    record(line, cmd, arg)
                    self._answered_ahead = False
                    return None
                return super().pre_process_command(line, cmd, arg)

        handler = PassiveAheadHandler

    RecordingHandler.authorizer = authorizer
    # A wrong password is answered at once, not after the usual 3 s.
    RecordingHandler.auth_failed_timeout = 0.05
    RecordingHandler.permit_foreign_addresses = False
    RecordingHandler.passive_ports = None
    if args.mode == "throttled":
        class SlowDTP(ThrottledDTPHandler):
            read_limit = args.read_limit
            write_limit = args.read_limit
        RecordingHandler.dtp_handler = SlowDTP

    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
