#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora: small valid inputs of each format, from ffmpeg,
# genisoimage, xorriso, mkudffs and a few lines of Python. Usage: fuzz/make_seeds.sh OUTDIR
# (one folder per target under OUTDIR; existing seeds are replaced). The disc project seeds are
# saved by the project model itself: DVDPROJECT_SEEDS names the fuzz build's dvdproject_seeds
# program (scripts/fuzz passes it); without it that folder stays empty. The drive replies
# recorded from the emulated recorder come the same way from DRIVEREPLY_SEEDS.
set -euo pipefail
out="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for t in hive ini script mediaprobe demux cuesheet cdtext discimage picture picturefull exif gdibmp \
    cddbreply servicereq template projfile bincue plyx dvdproject wave vcdmpeg lzexpand ifo analyzevob \
    authorscript menumask mux drivereply servicesession inifiles mpegaudio dvpack servicepipe proofini \
    skinsheet encstill dib exifdate mediadet vlmediadet; do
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
# The same pictures for the full-size loaders.
cp "$out/picture/"* "$out/picturefull/"

# WAV (16-bit stereo, 8-bit mono, float) and AIFF files.
sine=(-f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.05)
ff "${sine[@]}" -ac 2 -c:a pcm_s16le "$out/wave/stereo.wav"
ff "${sine[@]}" -ac 1 -c:a pcm_u8 "$out/wave/mono8.wav"
ff "${sine[@]}" -ac 2 -c:a pcm_f32le "$out/wave/float.wav"
ff "${sine[@]}" -ac 2 -c:a pcm_s16be "$out/wave/stereo.aiff"

# Video CD MPEG-1 program streams (2324-byte packs), the first packs of a movie and a
# segment play item's worth.
ff -f lavfi -i testsrc=size=352x240:rate=29.97 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.3 \
  -target ntsc-vcd "$tmp/vcd.mpg"
head -c $((2324 * 24)) "$tmp/vcd.mpg" > "$out/vcdmpeg/movie.mpg"
head -c $((2324 * 4)) "$tmp/vcd.mpg" > "$out/vcdmpeg/short.mpg"

# LZ-compressed files: literals only, a back reference, and a plain file read through.
python3 - "$out/lzexpand" <<'PY'
import struct, sys
head = lambda n: b'SZDD\x88\xf0\x27\x33A_' + struct.pack('<I', n)
open(sys.argv[1] + '/literals.ex_', 'wb').write(head(8) + b'\xff' + b'ABCDEFGH')
# "abc" then a reference to 4080 (the window start) of length 3+15, then 'z'.
open(sys.argv[1] + '/reference.ex_', 'wb').write(head(22) + b'\x0b' + b'ab' + bytes([0xf0, 0xff]) + b'c' + b'z')
open(sys.argv[1] + '/plain.txt', 'wb').write(b'not compressed\r\n')
PY

# A DVD-Video from dvdauthor: its information files (the manager's, then the title set's,
# cut at "FUZZ") and the start of its title VOB.
ff -f lavfi -i testsrc=size=720x480:rate=29.97 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 \
  -target ntsc-dvd "$tmp/dvd.mpg"
if VIDEO_FORMAT=NTSC dvdauthor -o "$tmp/dvd" -t "$tmp/dvd.mpg" >/dev/null 2>&1 && VIDEO_FORMAT=NTSC dvdauthor -o "$tmp/dvd" -T >/dev/null 2>&1; then
  { cat "$tmp/dvd/VIDEO_TS/VIDEO_TS.IFO"; printf FUZZ; cat "$tmp/dvd/VIDEO_TS/VTS_01_0.IFO"; } > "$out/ifo/dvd"
  head -c $((2048 * 40)) "$tmp/dvd/VIDEO_TS/VTS_01_1.VOB" > "$out/analyzevob/title.vob"
fi
head -c $((2048 * 24)) "$tmp/dvd.mpg" > "$out/analyzevob/program.mpg"

# Authoring scripts: a chapter title and a menu whose files are beside the script (the
# target writes the script into its fuzz folder, where the folders named here are made).
printf '\xef\xbb\xbf[Project]\r\nTitles=2\r\nMenus=1\r\nTitleMenu=1\r\nProdFolder=/tmp\r\nTempFolder=/tmp\r\nTVSystem=1\r\nLangType=1\r\n[Title1]\r\nKindID=2\r\nVideo=/tmp\r\nChapters=2\r\nChapterFrame=0,30\r\n[Title2]\r\nKindID=1\r\nSlides=2\r\nSlideTime=3,4\r\n[Menu1]\r\nPIC=/tmp\r\nSPU=/tmp\r\nButtons=1\r\nButton1=10,10,100,50\r\nSelectColor=1,2,3,4\r\n' > "$out/authorscript/project.ini"
printf '\xef\xbb\xbf[Project]\nTitles=1\nProdFolder=C:\\tmp\nTempFolder=C:\\tmp\n[Title1]\nKindID=3\nAudio=C:\\tmp\n' > "$out/authorscript/music.ini"

# Menu masks: 8-bit palettised BMPs of four colours.
ff -f lavfi -i "color=c=black:size=64x48,drawbox=x=8:y=8:w=20:h=10:c=red:t=fill,drawbox=x=30:y=20:w=20:h=10:c=blue:t=fill" \
  -frames:v 1 -pix_fmt pal8 "$out/menumask/mask.bmp"

# Multiplexer input: the audio kind byte (0 AC-3, 1 MPEG audio, 2 LPCM), then video, audio
# and a sub-picture unit cut at "FUZZ".
ff -f lavfi -i testsrc=size=720x480:rate=29.97 -t 0.1 -c:v mpeg2video -b:v 2M -g 3 -f mpeg2video "$tmp/mux.m2v"
ff -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.1 -c:a ac3 -b:a 192k -f ac3 "$tmp/mux.ac3"
ff -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.1 -c:a mp2 -b:a 192k -f mp2 "$tmp/mux.mp2"
{ printf '\x00'; cat "$tmp/mux.m2v"; printf FUZZ; cat "$tmp/mux.ac3"; printf FUZZ; } > "$out/mux/ac3"
{ printf '\x01'; cat "$tmp/mux.m2v"; printf FUZZ; cat "$tmp/mux.mp2"; printf FUZZ; } > "$out/mux/mp2"

# Drive replies: the set-and-model byte, then the replies' bytes (zeros, and a ramp that
# reads as lengths, counts and addresses of every size).
python3 - "$out/drivereply" <<'PY'
import sys
# One of each for the 23 drivers the first byte picks.
for k in range(23):
    open('%s/ramp%d' % (sys.argv[1], k), 'wb').write(bytes([k]) + bytes(range(256)) * 8)
    open('%s/zero%d' % (sys.argv[1], k), 'wb').write(bytes([k]) + bytes(2048))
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

# Shared-memory request sections: close the drive, a CDB without data and one with 8
# bytes of data out (operation, two words, then the CDB block and the areas).
python3 - "$out/servicesession" <<'PY'
import struct, sys
d = sys.argv[1] + '/'
open(d + 'close', 'wb').write(struct.pack('<III', 3, 0, 0) + bytes(20))
head = struct.pack('<III', 4, 0, 0) + bytes([0, 6, 16, 18, 32, 0, 0, 0]) + struct.pack('<I', 0) + bytes(4)
open(d + 'cdb', 'wb').write(head + bytes(16) + bytes(32))
head = struct.pack('<III', 4, 0, 0) + bytes([1, 10, 16, 18, 32, 0, 0, 0]) + struct.pack('<I', 8) + bytes(4)
open(d + 'cdbout', 'wb').write(head + bytes([0x2A] + [0] * 15) + bytes(32) + b'abcdefgh')
PY

# INI-shaped files and settings strings, each behind the byte that picks its reader.
printf '\x00[EN]\r\n00M=Album\r\n00A=Band\r\n01M=First\r\n02M=Second\r\n03A=Guest\r\n[JP]\r\n00M=\x83\x65\x83\x58\x83\x67\r\n' > "$out/inifiles/cdtext"
printf '\x01[7a0a3c09]\r\nnumtracks=2\r\nartist=Band\r\ntitle=Album\r\n1=First\r\n2=Second\r\n' > "$out/inifiles/cddbcache"
printf '\x02http://freedb.example.org:8880/~cddb/cddb.cgi' > "$out/inifiles/url"
printf '\x02192.168.10.1:8080' > "$out/inifiles/proxy"
printf '\x02someone@mail.example.org' > "$out/inifiles/email"
printf '\x03[Support]\r\nNum=3\r\nDrv0=DVD RW AD-5190A\r\nDrv1=CDR400\r\nDrv2=a name longer than sixteen bytes\r\n' > "$out/inifiles/support"
printf '\x04[Color define]\r\nBkColorR=10\r\nBkColorG=300\r\nTextColorB=-1\r\n[General]\r\nCompanyCustum=1\r\nCompanyLink=http://example.org\r\nAboutString=About\r\nAboutRectX=10\r\nAboutRectCX=99999999999\r\n' > "$out/inifiles/skin"

# What a client writes on the service's pipe: the same request sequences.
cp "$out/servicereq/"* "$out/servicepipe/"

# VLPROOF.INI: two models (one on the SCSI driver), and a count beyond the rows.
printf '[BURN-PROOF]\r\nNumDev=2\r\nType0=1\r\nVender0=PROOFVENDOR\r\nProduct0=PROOF PRODUCT NAME LONG\r\nVender1=PV\r\nProduct1=SECOND\r\n' > "$out/proofini/two.ini"
printf '[BURN-PROOF]\nNumDev=40\nType3=x\nVender3=V\n' > "$out/proofini/sparse.ini"

# Skin sheets: a 24-bit and a palette BMP, each with an index of rectangles inside, across
# the edge and malformed, cut at "FUZZ".
for fmt in bgr24 pal8; do
  { cat "$out/gdibmp/$fmt.bmp"; printf 'FUZZ[General]\r\nLASTBMPNUM=5\r\n[BMP0]\r\nSRC=0,0,16,12\r\n[BMP1]\r\nSRC=2,3,4,5\r\n[BMP2]\r\nSRC=10,10,10,10\r\n[BMP3]\r\nSRC= -1,+2,3\r\n[BMP5]\r\nSRC=8,0,8,12,junk\r\n'; } > "$out/skinsheet/$fmt"
done

# The encoder: quantiser matrix files (even first byte), still pictures behind the stretch
# mode and extension bytes (odd first byte).
python3 - "$out/encstill" <<'PY'
import sys
d = sys.argv[1] + '/'
rows = lambda base: ''.join(str(base + i) + ('\n' if i % 8 == 7 else ' ') for i in range(64)).encode()
open(d + 'matrices', 'wb').write(b'\x00' + rows(8) + b'FUZZ' + rows(16))
open(d + 'short', 'wb').write(b'\x00' + b'16 17 0 300' + b'FUZZ' + rows(1))
PY
n=0
for f in p.jpg p.png bgr24.bmp p.gif; do
  { printf '\x01'; printf "\\x0$n"; printf "\\x0$n"; cat "$out/picture/$f"; } > "$out/encstill/still$n"
  n=$((n + 1))
done

# The picture class: BMP files of several depths (".bmp" and ".tmp"), a JPEG, and a media
# detector's replies for a video frame (frame size, block size, the packed DIB), each behind
# the byte that picks the path and the two bytes of the box it is fitted into.
for f in bgr24 pal8 bgra; do { printf '\x00\x9f\x77'; cat "$out/gdibmp/$f.bmp"; } > "$out/dib/$f.bmp"; done
for f in monob rgb555le; do { printf '\x01\x9f\x77'; cat "$out/gdibmp/$f.bmp"; } > "$out/dib/$f.tmp"; done
{ printf '\x02\x0f\x0b'; cat "$out/picture/exif.jpg"; } > "$out/dib/exif.jpg"
python3 - "$out/dib" <<'PY'
import struct, sys
for name, height in (('frame', 12), ('frame-top-down', -12)):
    pixels = bytes((x * 16 + y * 3 + c) & 255 for y in range(12) for x in range(16) for c in range(3))
    dib = struct.pack('<IiiHHIIiiII', 40, 16, height, 1, 24, 0, len(pixels), 0, 0, 0, 0) + pixels
    open(sys.argv[1] + '/' + name, 'wb').write(b'\x03\x9f\x77' + struct.pack('<iii', 16, height, len(dib)) + dib)
PY

# The wizard's dating: Exif blocks put into a small JPEG (even first byte), and a whole
# picture file with its Exif block (odd first byte).
for f in "$out/exif"/*; do { printf '\x00'; cat "$f"; } > "$out/exifdate/block-$(basename "$f")"; done
{ printf '\x01'; cat "$out/picture/exif.jpg"; } > "$out/exifdate/exif.jpg"

# MPEG audio: Layer II and Layer III.
ff -f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.3 -c:a mp2 -b:a 128k -f mp2 "$out/mpegaudio/layer2.mp2"
ff -f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.3 -c:a libmp3lame -b:a 64k -f mp3 "$out/mpegaudio/layer3.mp3" || true

# DV frames (525 and 625 lines) behind the byte that picks the frame size.
for sys in ntsc:0:720x480:30000/1001 pal:1:720x576:25; do
  IFS=: read -r name bit size rate <<< "$sys"
  ff -f lavfi -i "testsrc=size=$size:rate=$rate" -frames:v 1 -c:v dvvideo -pix_fmt yuv420p -f dv "$tmp/$name.dv" 2>/dev/null || \
    ff -f lavfi -i "testsrc=size=$size:rate=$rate" -frames:v 1 -c:v dvvideo -pix_fmt yuv411p -f dv "$tmp/$name.dv" || continue
  { printf "\\x0$bit"; cat "$tmp/$name.dv"; } > "$out/dvpack/$name"
done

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

# Movies for the media detectors: MP4, MOV, MKV and AVI from ffmpeg (H.264 or MPEG-4 video
# with sound), each behind the two bytes the targets read first (the container the file is
# named as, the time of the second picture in eighths of a second; its top bit sends the
# program's detector target through the picture class), and the crafted movies written by
# the generator the tests share.
for spec in mp4:0:libx264:aac mov:1:mpeg4:pcm_s16le mkv:2:libx264:mp2 avi:3:mpeg4:pcm_s16le; do
  IFS=: read -r ext pick video audio <<< "$spec"
  ff -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=sample_rate=8000 -t 2 -c:v "$video" -g 8 \
    -c:a "$audio" "$tmp/movie.$ext" || continue
  for t in mediadet vlmediadet; do { printf "\\x0$pick\\x0c"; cat "$tmp/movie.$ext"; } > "$out/$t/movie.$ext"; done
  { printf "\\x0$pick\\x8c"; cat "$tmp/movie.$ext"; } > "$out/vlmediadet/picture.$ext"
done
c++ -std=c++20 -O1 -I"$top" -o "$tmp/movie_seeds" "$top/fuzz/movie_seeds.cpp"
"$tmp/movie_seeds" "$out/mediadet" "$out/vlmediadet"

# Disc project files, saved by the model (the pictures and songs they name stay beside them).
if [ -n "${DVDPROJECT_SEEDS:-}" ]; then
  rm -rf "$out/dvdproject_media"
  "$DVDPROJECT_SEEDS" "$out/dvdproject" "$out/dvdproject_media"
fi

# Drive replies as the emulated recorder gives them to each driver, written down by the fuzz
# build's drivereply_seeds (DRIVEREPLY_SEEDS names it; scripts/fuzz passes it).
if [ -n "${DRIVEREPLY_SEEDS:-}" ]; then
  "$DRIVEREPLY_SEEDS" "$out/drivereply"
fi

echo "seeds in $out: $(find "$out" -type f | wc -l) files"
