#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora: small valid inputs of each format, from ffmpeg,
# genisoimage, xorriso, mkudffs and a few lines of Python. Usage: fuzz/make_seeds.sh OUTDIR
# (one folder per target under OUTDIR; existing seeds are replaced). The disc project seeds are
# saved by the project model itself: DVDPROJECT_SEEDS names the fuzz build's dvdproject_seeds
# program (scripts/fuzz passes it); without it that folder stays empty.
set -euo pipefail
out="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for t in hive ini script mediaprobe demux cuesheet cdtext discimage picture exif gdibmp \
    cddbreply servicereq template projfile bincue plyx dvdproject; do
  rm -rf "${out:?}/$t"
  mkdir -p "$out/$t"
done
ff() { ffmpeg -v error -y "$@"; }

# Registry hives, INI files and authoring scripts.
printf 'DVDSUITE-REGISTRY-HIVE 1\nnextid=4\n[Software] id=1 time=132000000000000000\n[Software\\Maker\\App] id=2 time=132000000000000000\n@=sz:"default"\n"Count"=dword:0000002a\n"Blob"=binary:hex:0a0b0c\n"List"=multi_sz:"a%%00b"\n"Esc"=sz:"%%22q%%{1F600}"\n' > "$out/hive/basic"
printf 'DVDSUITE-REGISTRY-HIVE 1\nnextid=2\n[A%%5CB] id=1 time=1\n"Q"=qword:000000000000002a\n' > "$out/hive/escaped"
printf '[Drives]\r\nE=device:emu:drive0\r\nX=folder:/tmp\r\n\r\n; comment\r\n[Other]\r\nKey = "quoted value" \r\nNumber=42\r\nStruct=0102030406\r\n' > "$out/ini/drives.ini"
printf '\xef\xbb\xbf[Section]\nname=value\n[Empty]\n' > "$out/ini/bom.ini"
printf '[DVD]\nName=My Disc\nCount=2\nMask=0xFFFFFFFF\n\n[Title1]\nName="Holiday"\nCount=-3\n[Menu1]\nName=Main\n' > "$out/script/dvd.ini"
printf '[Chapter]\nName=\nCount=99999999999\n[Chapter]\nName=twice\n' > "$out/script/repeated.ini"

# MPEG program streams (MPEG-2 video with MPEG audio, AC-3 and LPCM) and elementary streams.
ff -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.2 \
  -c:v mpeg2video -g 3 -c:a mp2 -b:a 64k -f vob "$tmp/mp2.vob"
ff -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.2 \
  -c:v mpeg2video -g 3 -c:a ac3 -b:a 64k -f vob "$tmp/ac3.vob"
ff -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.1 \
  -c:v mpeg1video -c:a pcm_s16be -f vob "$tmp/lpcm.vob" || true
ff -f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 -c:v mpeg2video -f mpeg2video "$tmp/video.m2v"
ff -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.1 -c:a ac3 -b:a 64k -f ac3 "$tmp/audio.ac3"
for f in "$tmp"/*.vob "$tmp/video.m2v" "$tmp/audio.ac3"; do
  [ -f "$f" ] || continue
  head -c 24576 "$f" > "$out/demux/$(basename "$f")"
  head -c 24576 "$f" > "$out/mediaprobe/$(basename "$f")"
done

# Cue sheets.
printf 'REM made by hand\r\nFILE "My Song.wav" WAVE\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\nPOSTGAP 00:02:00\r\nFILE data.bin BINARY\r\nTRACK 02 MODE1/2352\r\nPREGAP 00:03:00\r\nINDEX 00 00:00:00\r\nINDEX 01 00:02:05\r\n' > "$out/cuesheet/two.cue"
printf 'FILE a.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n' > "$out/cuesheet/lf.cue"

# CD-Text packs as READ TOC/PMA/ATIP format 5 returns them (a 4-byte header, then packs).
python3 - "$out/cdtext/album" <<'PY'
import sys
def crc(p):
    c = 0
    for b in p:
        c ^= b << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x1021) & 0xFFFF if c & 0x8000 else (c << 1) & 0xFFFF
    return c ^ 0xFFFF
packs, seq = [], 0
def text(kind, strings):
    global seq
    data = b''.join(s.encode() + b'\0' for s in strings)
    track, pos = 0, 0
    for i in range(0, len(data), 12):
        chunk = data[i:i + 12].ljust(12, b'\0')
        packs.append(bytes([kind, track, seq, min(pos, 15)]) + chunk)
        seq += 1
        pos += 12
for kind, strings in ((0x80, ['Album', 'First', 'Second']), (0x81, ['Band', 'Singer', 'Player'])):
    text(kind, strings)
info = bytearray(36)
info[0], info[1], info[2] = 0, 1, 2
info[4], info[5] = 3, 3
info[12] = 3
info[28] = 0x09
for i in range(3):
    packs.append(bytes([0x8F, i, seq, 0]) + bytes(info[i * 12:i * 12 + 12]))
    seq += 1
body = b''.join(p + crc(p).to_bytes(2, 'big') for p in packs)
open(sys.argv[1], 'wb').write((len(body) + 2).to_bytes(2, 'big') + b'\0\0' + body)
PY

# Disc images: the image from sector 16 on (the target puts 16 empty sectors before it).
mkdir -p "$tmp/tree/Long Folder Name/sub"
printf 'readme' > "$tmp/tree/readme.txt"
printf 'x' > "$tmp/tree/Long Folder Name/sub/x.bin"
genisoimage -quiet -o "$tmp/plain.iso" "$tmp/tree"
xorriso -as mkisofs -quiet -J -o "$tmp/joliet.iso" "$tmp/tree" 2>/dev/null
for f in plain joliet; do tail -c +$((16 * 2048 + 1)) "$tmp/$f.iso" > "$out/discimage/$f"; done
dd if=/dev/zero of="$tmp/udf.img" bs=2048 count=300 status=none
mkudffs --blocksize=2048 --media-type=hd "$tmp/udf.img" >/dev/null 2>&1 && \
  tail -c +$((16 * 2048 + 1)) "$tmp/udf.img" > "$out/discimage/udf"

# Pictures: JPEG (one with an Exif block), PNG, BMP of several depths, GIF.
src=(-f lavfi -i testsrc=size=16x12:rate=1:duration=1 -frames:v 1)
ff "${src[@]}" "$out/picture/p.jpg"
ff "${src[@]}" -vf format=gray "$out/picture/gray.jpg"
ff "${src[@]}" "$out/picture/p.png"
ff "${src[@]}" -pix_fmt rgba "$out/picture/alpha.png"
ff "${src[@]}" -pix_fmt pal8 "$out/picture/pal8.png"
ff "${src[@]}" "$out/picture/p.gif"
for fmt in bgr24 pal8 bgra rgb555le monob; do
  ff "${src[@]}" -pix_fmt $fmt "$out/gdibmp/$fmt.bmp"
done
cp "$out/gdibmp/bgr24.bmp" "$out/gdibmp/pal8.bmp" "$out/gdibmp/bgra.bmp" "$out/picture/"
python3 - "$out/exif" "$out/picture/p.jpg" "$out/picture/exif.jpg" <<'PY'
import struct, sys
def tiff(order):
    e = '<' if order == b'II' else '>'
    def ifd(at, entries):
        head = struct.pack(e + 'H', len(entries))
        extra_at = at + 2 + 12 * len(entries) + 4
        extra, body = b'', b''
        for tag, typ, count, data in entries:
            if len(data) <= 4:
                body += struct.pack(e + 'HHI', tag, typ, count) + data.ljust(4, b'\0')
            else:
                body += struct.pack(e + 'HHII', tag, typ, count, extra_at + len(extra))
                extra += data + (b'\0' if len(data) % 2 else b'')
        return head + body + struct.pack(e + 'I', 0) + extra
    make = b'Canon\0'
    first = lambda exif_at: ifd(8, [(0x010F, 2, len(make), make), (0x0112, 3, 1, struct.pack(e + 'H', 6)),
                                    (0x011A, 5, 1, struct.pack(e + 'II', 72, 1)), (0x8769, 4, 1, struct.pack(e + 'I', exif_at))])
    exif_at = 8 + len(first(0))
    date = b'2009:07:04 12:34:56\0'
    return order + struct.pack(e + 'HI', 42, 8) + first(exif_at) + ifd(exif_at, [(0x9003, 2, len(date), date)])
for order in (b'II', b'MM'):
    open(sys.argv[1] + '/' + order.decode(), 'wb').write(tiff(order))
jpeg = open(sys.argv[2], 'rb').read()
app1 = b'Exif\0\0' + tiff(b'II')
open(sys.argv[3], 'wb').write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:])
PY
# CDDB server replies (the first byte is the track count a read answer is parsed for).
http='HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n'
printf "\\x02${http}210 rock 7a0a3c09 CD database entry follows\r\n# xmcd\r\nDISCID=7a0a3c09\r\nDTITLE=Band / Album\r\nDTITLE= continued\r\nTTITLE0=First\r\nTTITLE1=Second \\xc3\\xa9t\\xc3\\xa9\r\nTTITLE1= part two\r\nEXTD=\r\n.\r\n" > "$out/cddbreply/read"
printf "\\x01${http}200 jazz 7a0a3c09 Band / Album\r\n" > "$out/cddbreply/exact"
printf "\\x01${http}211 close matches found\r\nrock 7a0a3c09 Band / Album\r\nmisc 7a0a3c0a Other / Disc\r\n.\r\n" > "$out/cddbreply/close"
printf "\\x00${http}210 OK, category list follows\r\nblues\r\nclassical\r\ndata\r\n.\r\n" > "$out/cddbreply/lscat"
printf "\\x00${http}202 No match\r\n" > "$out/cddbreply/nomatch"

# Requests to the device-access service: open, a READ CAPACITY with sense and 8 bytes of data
# asked for, a WRITE with 4 bytes of data, and close.
python3 - "$out/servicereq" <<'PY'
import struct, sys
def header(total, op): return struct.pack('<IBBBBIII', total, 1, op, 0, 0, 0, 0, 0)
def short(op, payload): return header(22, op) + payload
def cdb(cdb, flags, sense, data, out, body=b''):
    total = 44 + len(cdb) + len(body)
    return header(total, 3) + struct.pack('<B3xIIIII', flags, len(cdb), sense, data, out, 30) + cdb + body
seq = short(1, b'\x00\x00') + cdb(bytes([0x25] + [0] * 9), 1 | 2 | 4, 18, 8, 0) \
    + cdb(bytes([0x2A] + [0] * 9), 1 | 4, 0, 4, 1, b'abcd') + short(4, b'\x01\x00') + short(2, b'\x00\x00')
open(sys.argv[1] + '/session', 'wb').write(seq)
open(sys.argv[1] + '/refused', 'wb').write(header(60, 9) + bytes(40) + cdb(bytes(17), 1, 300, 0, 0))
PY

# Template.ini of a menu template (two pattern positions and a music layout).
printf '[Template]\r\nType=0\r\n[ButtonInfo1]\r\nMenuTitlePos=40,30\r\nButtonTitlePos=60,80\r\nMenuTitleBasePos=1\r\nButtonTitleBasePos=2\r\n' > "$out/template/Template.ini"
for r in 01 02 03 04 05 06; do printf 'ButtonPos_%s=%d,%d,%d,%d\r\n' $r 100 $((r * 50)) 300 $((r * 50 + 40)) >> "$out/template/Template.ini"; done
printf 'ReturnPos=600,420\r\n[buttoninfo2]\r\nMenuTitlePos= -5 , +7\r\nButtonTitlePos=99999999999,0\r\nMenuTitleBasePos=\r\n' >> "$out/template/Template.ini"
printf '[ButtonInfo]\nMenuTitlePos=1,2\nButtonTitlePos=3,4\nMenuTitleBasePos=0\nButtonTitleBasePos=0\n' > "$out/template/music.ini"
for r in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16; do printf 'ButtonPos_%s=1,2,3,4\n' $r >> "$out/template/music.ini"; done
printf 'ReturnPos=5,6\n[MusicButtonInfo]\nMusicNamePos=1,1\nMusicNameBaseTextPos=0\nArtistNamePos=2,2\nArtistNameBaseTextPos=1\nMusicLengthPos=3,3\nMusicLengthBaseTextPos=2\nMemoPos=4,4\nMemoBaseTextPos=3\nLeftArrowPos=5,5\nRightArrowPos=6,6\nReturnPos=7,7\n' >> "$out/template/music.ini"

# Project files of the other authoring product.
printf '[General]\r\nGRUOP_MAX=2\r\n[generic]\r\nprojectoverwriting=1\r\nnumberofdata=1\r\nprojectfoldername=C:\\Projects\\Trip\r\nmovies=2\r\nmenutitle=Summer\r\n[Group 1]\r\nImage_Max=2\r\nTitle=Beach\r\nTime=5\r\nThumbnail=2\r\nAudio_Max=1\r\nAudio_path1=C:\\Music\\a.mp3\r\nImage_path1=C:\\Pictures\\1.jpg\r\nImage_path2=C:\\Pictures\\2.jpg\r\n[Group 2]\r\nTitle=Hills\r\n[file0]\r\nmovie=C:\\Movies\\a.mpg\r\ntitle=First\r\nin=1200\r\nout=98000\r\n[file1]\r\nmovie=b.avi\r\nin=x\r\n[data1]\r\ndata=C:\\Docs\r\n' > "$out/projfile/trip.vpj"
printf '[generic]\nmovies=1\n[file0]\nmovie=only.mpg\nout=18446744073709551615\n' > "$out/projfile/movie.vpj"

# Cue sheets for the emulated recorder's loader (the target supplies data.bin of 40 sectors).
printf 'CATALOG 0123456789012\r\nPERFORMER "Band"\r\nTITLE "Album"\r\nFILE "data.bin" BINARY\r\n  TRACK 01 AUDIO\r\n    TITLE "One"\r\n    ISRC ABCDE1234567\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:10\r\n    INDEX 01 00:00:20\r\n' > "$out/bincue/audio.cue"
printf 'REM SESSION 01\nFILE "data.bin" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nREM SESSION 02\nTRACK 02 MODE2/2352\nINDEX 01 00:00:25\n' > "$out/bincue/sessions.cue"
# Plyx container files, written by the container writer of the reader's tests.
top="$(cd "$(dirname "$0")/.." && pwd)"
c++ -std=c++20 -O1 -I"$top" -o "$tmp/plyx_seeds" "$top/fuzz/plyx_seeds.cpp" \
  "$top/components/comserver/tests/vgm2_writer.cpp"
"$tmp/plyx_seeds" "$out/plyx"

# Disc project files, saved by the model (the pictures and songs they name stay beside them).
if [ -n "${DVDPROJECT_SEEDS:-}" ]; then
  rm -rf "$out/dvdproject_media"
  "$DVDPROJECT_SEEDS" "$out/dvdproject" "$out/dvdproject_media"
fi

echo "seeds in $out: $(find "$out" -type f | wc -l) files"
