#!/usr/bin/python3
# Writes the generated trees the benchmark scripts time: the same bytes on
# every run, so that results of different builds compare.
#
#   make_tree.py KIND ROOT SCALE [SMALL]
#
# mixed:  source-like text, logs, small files, random (incompressible) data
#         and a file that is compressed already (the archivers' tree).
# backup: many small text files in many folders, source-like files and a
#         few large files of random data (the copiers' tree).
# zip:    4000 small files and 4 files of 32 MiB that deflate to about half
#         their size, per scale step (the zip writer's tree).
# copy:   4000 text files of 1 to 16 KiB in 280 folders and 4 files of 32 MiB
#         of random data, per scale step (the plain copy's tree); SMALL sets
#         the number of small files instead (folders of about 14 files).
# zipmix: 2000 files of 1 to 16 KiB (a third of them random bytes) in 40
#         folders and 2 files of 32 MiB that deflate to about half, per
#         scale step (the one-archive zip's tree).
# many:   SMALL files of 100 B to 4 KiB (default 3000 per scale step) in 200
#         folders of 13 subfolders each: what a run holds per file.
# folder: SMALL files of 100 B to 4 KiB (default 3000 per scale step), all
#         in one folder: what a run holds per entry of one folder.
# smallmix: SMALL files of 1 to 16 KiB (default 3000 per scale step; a third
#         of them random bytes) in 40 folders of 7 subfolders and SCALE
#         files of 16 MiB of random data (0 for none).
# names:  SMALL files of 100 B to 4 KiB (default 3000 per scale step) in one
#         folder, named with 10 to 70 bytes in no sorted order.
# twins:  the same with a third of the names in UTF-8 letters and every
#         tenth name beside a twin that differs only in case.
# big:    one file of SMALL MiB (default 1024 per scale step), its first half
#         random bytes, its second text: one larger than what the kernel
#         lets writers leave unwritten.
import gzip
import os
import random
import sys

kind, root, scale = sys.argv[1], sys.argv[2], int(sys.argv[3])
small = int(sys.argv[4]) if len(sys.argv) > 4 else 4000 * scale
rnd = random.Random(42)
words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9)))
         for _ in range(2000)]


def text(size):
    out, n = [], 0
    while n < size:
        line = ' '.join(rnd.choice(words) for _ in range(rnd.randint(3, 14))) + '\n'
        out.append(line)
        n += len(line)
    return ''.join(out)[:size].encode()


def half_compressible():
    # Runs of text between runs of random bytes: half of it deflates.
    parts, n = [], 0
    prose = text(1 << 20)
    while n < 32 << 20:
        k = rnd.randint(16 << 10, 256 << 10)
        start = rnd.randint(0, len(prose) - k)
        parts.append(prose[start:start + k])
        parts.append(rnd.randbytes(k * 11 // 20))
        n += k + k * 11 // 20
    return b''.join(parts)[:32 << 20]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


if kind == 'mixed':
    for i in range(300 * scale):
        write(f'{root}/src/mod{i % 17}/file{i}.c', text(rnd.randint(2000, 60000)))
    for i in range(4 * scale):
        write(f'{root}/logs/app{i}.log', text(8 << 20))
    for i in range(800 * scale):
        write(f'{root}/small/{i % 40}/note{i}.txt', text(rnd.randint(10, 4000)))
    for i in range(12 * scale):
        write(f'{root}/media/blob{i}.bin', rnd.randbytes(rnd.randint(1 << 20, 4 << 20)))
    write(f'{root}/media/packed.gz', gzip.compress(text(6 << 20)))
elif kind == 'backup':
    for i in range(4000 * scale):
        write(f'{root}/small/{i % 200}/note{i}.txt', text(rnd.randint(10, 4000)))
    for i in range(400 * scale):
        write(f'{root}/src/mod{i % 23}/file{i}.c', text(rnd.randint(2000, 60000)))
    for i in range(6 * scale):
        write(f'{root}/large/blob{i}.bin', rnd.randbytes(rnd.randint(8 << 20, 24 << 20)))
elif kind == 'zip':
    for i in range(4000 * scale):
        write(f'{root}/small/{i % 100}/doc{i}.txt', text(rnd.randint(100, 18000)))
    for i in range(4 * scale):
        write(f'{root}/large/half{i}.bin', half_compressible())
elif kind == 'zipmix':
    for i in range(2000 * scale):
        size = rnd.randint(1 << 10, 16 << 10)
        data = rnd.randbytes(size) if i % 3 == 0 else text(size)
        write(f'{root}/small/{i % 40}/doc{i}.dat', data)
    for i in range(2 * scale):
        write(f'{root}/large/half{i}.bin', half_compressible())
elif kind == 'copy':
    folders = max(small * 280 // 4000, 1)
    for i in range(small):
        write(f'{root}/docs/{i % folders}/file{i}.txt', text(rnd.randint(1 << 10, 16 << 10)))
    for i in range(4 * scale):
        write(f'{root}/large/blob{i}.bin', rnd.randbytes(32 << 20))
elif kind == 'many':
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 3000 * scale
    prose = text(1 << 20)
    for i in range(count):
        k = rnd.randint(100, 4096)
        start = rnd.randint(0, len(prose) - k)
        write(f'{root}/d{i % 200}/s{i // 200 % 13}/f{i}.txt', prose[start:start + k])
elif kind == 'folder':
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 3000 * scale
    prose = text(1 << 20)
    os.makedirs(f'{root}/one', exist_ok=True)
    for i in range(count):
        k = rnd.randint(100, 4096)
        start = rnd.randint(0, len(prose) - k)
        with open(f'{root}/one/f{i}.txt', 'wb') as f:
            f.write(prose[start:start + k])
elif kind in ('names', 'twins'):
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 3000 * scale
    prose = text(1 << 20)
    os.makedirs(f'{root}/one', exist_ok=True)
    plain = 'abcdefghijklmnopqrstuvwxyz0123456789-_'
    letters = plain + 'äöüßéèçåøæœ'
    made = 0
    while made < count:
        # The number keeps names apart; the rest sets length and order.
        tag = f'{made:x}'
        chars = letters if kind == 'twins' and made % 3 == 0 else plain
        want = rnd.randint(10, 70) - len(tag) - 1
        name = ''
        while len((name + rnd.choice(chars)).encode()) <= want:
            name += rnd.choice(chars)
        name = (name or 'x') + '.' + tag
        names = [name]
        if kind == 'twins' and made % 10 == 0 and made + 1 < count:
            names.append(name.upper())
        for n in names:
            k = rnd.randint(100, 4096)
            start = rnd.randint(0, len(prose) - k)
            with open(f'{root}/one/{n}', 'wb') as f:
                f.write(prose[start:start + k])
            made += 1
elif kind == 'smallmix':
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 3000 * max(scale, 1)
    for i in range(count):
        size = rnd.randint(1 << 10, 16 << 10)
        data = rnd.randbytes(size) if i % 3 == 0 else text(size)
        write(f'{root}/small/{i % 40}/{i // 40 % 7}/doc{i}.dat', data)
    for i in range(scale):
        write(f'{root}/large/blob{i}.bin', rnd.randbytes(16 << 20))
elif kind == 'big':
    mib = int(sys.argv[4]) if len(sys.argv) > 4 else 1024 * scale
    prose = text(1 << 20)
    os.makedirs(f'{root}/big', exist_ok=True)
    with open(f'{root}/big/large.bin', 'wb') as f:
        for i in range(mib):
            f.write(rnd.randbytes(1 << 20) if i < mib // 2 else prose)
else:
    sys.exit(f'unknown tree: {kind}')
os.makedirs(f'{root}/empty/dir', exist_ok=True)
write(f'{root}/empty/zero.dat', b'')
