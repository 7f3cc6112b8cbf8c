#!/usr/bin/python3
"""FtpUploadBench's reference: an album uploaded by Python's ftplib.

One connection, passive mode; each folder made (MKD, an existing one is
fine), each file sent with its own STOR, folders and files in name order as
the program's upload sends them. Plain FTP, or explicit FTPS with TLS on the
login and on every data connection (its session reused, as a client that
knows how does).

Prints "SECONDS <s>" (from the connection to the goodbye) and "FILES <n>",
or "FAILED <why>" and exits 1. The password comes from the environment
(ORVANEL_FTP_PASSWORD), never from the command line.
"""
import argparse
import ftplib
import os
import socket
import ssl
import sys
import time


class SessionReusingFTP_TLS(ftplib.FTP_TLS):
    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        # The TLS goodbye after the file's last bytes goes out at once, not
        # after the server's delayed acknowledgement.
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host, session=self.sock.session)
        return conn, size


def upload(ftp, local, remote):
    sent = 0
    try:
        ftp.mkd(remote)
    except ftplib.error_perm:
        pass
    entries = sorted(os.listdir(local))
    for name in entries:
        path = os.path.join(local, name)
        if name == "ftp_files.dat" or not os.path.isfile(path):
            continue
        with open(path, "rb") as source:
            ftp.storbinary("STOR " + remote + "/" + name, source)
        sent += 1
    for name in entries:
        path = os.path.join(local, name)
        if os.path.isdir(path):
            sent += upload(ftp, path, remote + "/" + name)
    return sent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--album", required=True)
    parser.add_argument("--remote", required=True, help="the album's folder on the server, absolute")
    parser.add_argument("--ca-file", help="TLS: the certificate to trust")
    args = parser.parse_args()
    password = os.environ.get("ORVANEL_FTP_PASSWORD", "")
    try:
        start = time.monotonic()
        if args.ca_file:
            ftp = SessionReusingFTP_TLS(context=ssl.create_default_context(cafile=args.ca_file))
        else:
            ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", args.port)
        ftp.login(args.user, password)
        if args.ca_file:
            ftp.prot_p()
        parent = args.remote.rsplit("/", 1)[0]
        if parent:
            try:
                ftp.mkd(parent)
            except ftplib.error_perm:
                pass
        sent = upload(ftp, args.album, args.remote)
        ftp.quit()
        took = time.monotonic() - start
    except (OSError, EOFError, ftplib.Error) as error:
        print("FAILED %s" % error, flush=True)
        return 1
    print("SECONDS %.6f" % took)
    print("FILES %d" % sent, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
