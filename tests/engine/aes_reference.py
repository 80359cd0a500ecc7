# An independent reader and writer of the password-encrypted forms, built
# only from the published primitives: PBKDF2-HMAC-SHA1, AES-ECB over
# little-endian counter blocks, HMAC-SHA1, raw deflate.
#
#   dec <key mode> <password hex> <in> <out>   a bare AES stream
#   enc <key mode> <password hex> <in> <out> <salt hex>
#   encfile <password hex> <in> <out>          an ".enc" file (key mode from its header)
#   mkenc <key mode> <password hex> <in> <out> <salt hex> <unix time> <attributes>
#   gze <password hex> <in> <out>              a gzip file with an encrypted body
#
# Exit status 2: wrong password (verifier), 3: wrong authentication code,
# 4: a header that is not of the form.
import struct
import sys
import zlib

from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def keystream(key, n):
    blocks = b''.join(i.to_bytes(8, 'little') + bytes(8) for i in range(1, (n + 15) // 16 + 1))
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return (enc.update(blocks) + enc.finalize())[:n]


def xor(a, b):
    return (int.from_bytes(a, 'big') ^ int.from_bytes(b, 'big')).to_bytes(len(a), 'big')


def code(key, data):
    h = hmac.HMAC(key, hashes.SHA1())
    h.update(data)
    return h.finalize()[:10]


def keys(mode, pw, salt):
    keylen = 8 + 8 * mode
    d = PBKDF2HMAC(algorithm=hashes.SHA1(), length=2 * keylen + 2, salt=salt,
                   iterations=1000).derive(pw)
    return d[:keylen], d[keylen:2 * keylen], d[2 * keylen:]


def decrypt(mode, pw, data):
    saltlen = 4 + 4 * mode
    aes, mac, ver = keys(mode, pw, data[:saltlen])
    if data[saltlen:saltlen + 2] != ver:
        sys.exit(2)
    body = data[saltlen + 2:len(data) - 10]
    if code(mac, body) != data[len(data) - 10:]:
        sys.exit(3)
    return xor(body, keystream(aes, len(body)))


def encrypt(mode, pw, plain, salt):
    aes, mac, ver = keys(mode, pw, salt)
    body = xor(plain, keystream(aes, len(plain)))
    return salt + ver + body + code(mac, body)


def gzip_body(data):
    if data[:2] != b'\x1f\x8b' or data[2] != 8:
        sys.exit(4)
    flags, pos, mode = data[3], 10, None
    if flags & 0x04:
        xlen = struct.unpack_from('<H', data, pos)[0]
        extra, pos = data[pos + 2:pos + 2 + xlen], pos + 2 + xlen
        at = 0
        while at + 4 <= len(extra):
            sid, slen = extra[at:at + 2], struct.unpack_from('<H', extra, at + 2)[0]
            if sid == b'KQ':
                mode = struct.unpack_from('<H', extra, at + 4)[0]
            at += 4 + slen
    if flags & 0x08:
        pos = data.index(b'\0', pos) + 1
    if flags & 0x10:
        pos = data.index(b'\0', pos) + 1
    if flags & 0x02:
        pos += 2
    if not flags & 0x20 or mode is None:
        sys.exit(4)
    return mode, data[pos:len(data) - 8]


def main(args):
    op = args[0]
    if op == 'dec':
        out = decrypt(int(args[1]), bytes.fromhex(args[2]), open(args[3], 'rb').read())
        open(args[4], 'wb').write(out)
    elif op == 'enc':
        plain = open(args[3], 'rb').read()
        out = encrypt(int(args[1]), bytes.fromhex(args[2]), plain, bytes.fromhex(args[5]))
        open(args[4], 'wb').write(out)
    elif op == 'encfile':
        data = open(args[2], 'rb').read()
        if data[:3] != b'KQE' or data[3] & 0xE6 != 0x42:
            sys.exit(4)
        start = 10 if data[3] & 1 else 4
        out = decrypt((data[3] >> 3) & 3, bytes.fromhex(args[1]), data[start:])
        open(args[3], 'wb').write(out)
    elif op == 'mkenc':
        mode = int(args[1])
        plain = open(args[3], 'rb').read()
        header = b'KQE' + bytes([0x43 + 8 * mode]) + struct.pack('<IH', int(args[6]), int(args[7]))
        out = header + encrypt(mode, bytes.fromhex(args[2]), plain, bytes.fromhex(args[5]))
        open(args[4], 'wb').write(out)
    elif op == 'gze':
        mode, body = gzip_body(open(args[2], 'rb').read())
        deflated = decrypt(mode, bytes.fromhex(args[1]), body)
        open(args[3], 'wb').write(zlib.decompress(deflated, -15))
    else:
        sys.exit(64)


main(sys.argv[1:])
