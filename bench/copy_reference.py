#!/usr/bin/python3
"""ExportRestoreBench's reference: the photos copied one file at a time, as
the export to a folder and the restore write their copies.

  copy_reference.py copy SOURCE TARGET    the bytes moved by copy_file_range,
                                          as the unmodified export copies
  copy_reference.py check SOURCE TARGET   the bytes read in 256 KB pieces,
                                          each hashed (SHA-1, OpenSSL's) and
                                          written, as the restore checks
                                          each copy it reads

Every JPEG below SOURCE (in name order) goes to the same folder below
TARGET: into a temporary file of that folder, then its source's times, the
disk asked to start writing it (sync_file_range) and every 64 MB written to
flush (fdatasync), closed, given the user's mode and renamed to its name.
The caller flushes TARGET's file system after (sync -f), as the runs do
before they end.

Prints "FILES <n>", or "FAILED <why>" and exits 1.
"""
import ctypes
import hashlib
import os
import sys

COPY_PIECE = 1 << 20
CHECK_PIECE = 256 << 10
FLUSH_AFTER = 64 << 20

# Python's os module has no sync_file_range: the C library's.
libc = ctypes.CDLL(None, use_errno=True)
libc.sync_file_range.argtypes = [ctypes.c_int, ctypes.c_int64, ctypes.c_int64, ctypes.c_uint]
SYNC_FILE_RANGE_WRITE = 2


def photos_below(source):
    for folder, folders, files in os.walk(source):
        folders.sort()
        for name in sorted(files):
            if name.lower().endswith(".jpg"):
                yield os.path.join(folder, name)


def copy_bytes(source, target, size):
    while size > 0:
        moved = os.copy_file_range(source, target, COPY_PIECE)
        if moved == 0:
            break
        size -= moved


# One buffer for every piece, as the restore reads into one.
check_buffer = bytearray(CHECK_PIECE)


def check_bytes(source, target, size):
    sha1 = hashlib.sha1()
    piece = memoryview(check_buffer)
    while True:
        length = os.readv(source, [check_buffer])
        if length == 0:
            break
        sha1.update(piece[:length])
        os.write(target, piece[:length])
    sha1.digest()


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("copy", "check"):
        print("FAILED usage: copy_reference.py copy|check SOURCE TARGET", flush=True)
        return 1
    fill = copy_bytes if sys.argv[1] == "copy" else check_bytes
    source_top, target_top = sys.argv[2], sys.argv[3]
    files = 0
    unflushed = 0
    try:
        for path in photos_below(source_top):
            folder = os.path.join(target_top, os.path.relpath(os.path.dirname(path), source_top))
            os.makedirs(folder, exist_ok=True)
            temporary = os.path.join(folder, ".copy-%d.tmp" % files)
            source = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
            target = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
            status = os.fstat(source)
            fill(source, target, status.st_size)
            os.close(source)
            os.utime(target, ns=(status.st_atime_ns, status.st_mtime_ns))
            # Only a hint, as the runs' is: a failure changes nothing.
            libc.sync_file_range(target, 0, 0, SYNC_FILE_RANGE_WRITE)
            unflushed += status.st_size
            if unflushed >= FLUSH_AFTER:
                os.fdatasync(target)
                unflushed = 0
            os.close(target)
            os.chmod(temporary, 0o644)
            os.rename(temporary, os.path.join(folder, os.path.basename(path)))
            files += 1
    except OSError as error:
        print("FAILED %s" % error, flush=True)
        return 1
    print("FILES %d" % files, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
