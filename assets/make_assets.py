#!/usr/bin/env python3
"""Makes the pictures and skin payloads that the program embeds.

Run it from anywhere after changing a design:  python3 assets/make_assets.py
It needs ImageMagick (`convert`) and the DejaVu fonts (Debian: imagemagick,
fonts-dejavu-core, fonts-dejavu-extra). The build does not run it; it only
embeds the committed files, so a build never depends on ImageMagick.

Outputs, all in this folder:
  preview_<skin>.bmp  200 pixels wide, 24-bit BMP, the receiver's main menu in that skin
  logo.gif            79 x 23, 40 frames of delay 6, looping for ever, transparent
  payload_<skin>.bin  the skin payload: a 128-byte header and a deterministic body
  icons/travenor-gui-<n>.png  the program's icon in the logo's look, n x n pixels
"""

import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT = os.path.join(FONT_DIR, "DejaVuSans.ttf")
FONT_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
FONT_MONO_BOLD = os.path.join(FONT_DIR, "DejaVuSansMono-Bold.ttf")

SKIN_REGION_LENGTH = 0xC0000

# name, payload size, header texts (name, version, date), preview height and look
SKINS = [
    dict(key="MOLVEN", size=289_451, texts=("ui_rock_mideast", "1.2.2", "2010-6-18"), height=208,
         top="#2b0a05", bottom="#120402", bar="#7a1d0c", bar_text="#ffb347", item="#f0d9c0",
         highlight="#c8501e", highlight_text="#ffffff", footer="#3a1008", footer_text="#ffcc80",
         title="MAIN MENU", items=["Installation", "Channel Edit", "System Setup", "Tools", "Games",
                                   "Media Center"], selected=1, font=FONT_BOLD),
    dict(key="QIRN", size=362_013, texts=("ScriptGUI", "1.2.5", "2010-10-27"), height=229,
         top="#0b2a5b", bottom="#06142e", bar="#9fb7d9", bar_text="#0b2a5b", item="#dce8ff",
         highlight="#3d7ee0", highlight_text="#ffffff", footer="#0a1f45", footer_text="#9fc4ff",
         title="Main Menu", items=["Installation", "Channel Manager", "User Setting", "Conditional Access",
                                   "Tools", "Games", "Recording"], selected=0, font=FONT),
    dict(key="PELUXA", size=532_431, texts=("ScriptGUI", "1.2.4", "2010-11-28"), height=241,
         top="#0e4d45", bottom="#052521", bar="#17a38f", bar_text="#ffffff", item="#d8fff6",
         highlight="#f2c230", highlight_text="#1a1a1a", footer="#063b33", footer_text="#9ff5e3",
         title="Main Menu", items=["Installation", "Channel Manager", "System Setup", "Conditional Access",
                                   "Tools", "Games", "Media Player", "Recording"], selected=2, font=FONT),
    dict(key="TESSARINE", size=365_855, texts=("ScriptGUI", "1.2.4", "2010-12-08"), height=240,
         top="#3a1450", bottom="#14061f", bar="#d4af37", bar_text="#2a0c3a", item="#f3e3ff",
         highlight="#8e44c4", highlight_text="#ffe98a", footer="#24092f", footer_text="#e8c766",
         title="MENU", items=["Installation", "Channels", "Preferences", "Network", "Tools", "Games",
                              "Storage"], selected=3, font=FONT_BOLD),
]

PREVIEW_WIDTH = 200


def convert(*args):
    subprocess.run(["convert", *args], check=True)


def make_preview(skin):
    h = skin["height"]
    out = os.path.join(HERE, f"preview_{skin['key'].lower()}.bmp")
    draw = []
    # title bar
    draw += ["-fill", skin["bar"], "-draw", f"rectangle 0,0 {PREVIEW_WIDTH - 1},21"]
    draw += ["-font", FONT_BOLD, "-pointsize", "12", "-fill", skin["bar_text"],
             "-draw", f"text 8,15 '{skin['title']}'"]
    draw += ["-font", FONT, "-pointsize", "9", "-fill", skin["bar_text"],
             "-draw", f"text 150,15 '12:00'"]
    # menu entries, one highlighted
    top = 30
    step = min(20, (h - top - 26) // len(skin["items"]))
    for i, text in enumerate(skin["items"]):
        y = top + i * step
        if i == skin["selected"]:
            draw += ["-fill", skin["highlight"],
                     "-draw", f"roundrectangle 6,{y - 1} {PREVIEW_WIDTH - 7},{y + step - 3} 4,4"]
            colour = skin["highlight_text"]
        else:
            colour = skin["item"]
        draw += ["-font", skin["font"], "-pointsize", "11", "-fill", colour,
                 "-draw", f"text 14,{y + step - 7} '{i + 1}. {text}'"]
    # footer of key hints
    draw += ["-fill", skin["footer"], "-draw", f"rectangle 0,{h - 20} {PREVIEW_WIDTH - 1},{h - 1}"]
    draw += ["-font", FONT, "-pointsize", "9", "-fill", skin["footer_text"],
             "-draw", f"text 6,{h - 6} 'OK Select   EXIT Back   MENU Quit'"]
    convert("-size", f"{PREVIEW_WIDTH}x{h}", f"gradient:{skin['top']}-{skin['bottom']}",
            *draw,
            "-type", "TrueColor", "-define", "bmp:format=bmp3", f"BMP3:{out}")


def make_logo():
    """The program's name, its letters rising and brightening in a wave that runs across it."""
    import math
    letters = "Travenor"
    advance = 9
    x0 = (79 - advance * len(letters)) // 2
    frames = []
    for f in range(40):
        draw = []
        phase = 2 * math.pi * f / 40
        for k, ch in enumerate(letters):
            wave = math.sin(phase - k * 0.8)
            lift = round(2 * wave)
            level = int(96 + 80 * (wave + 1))  # 96 .. 256
            level = min(level, 255)
            colour = f"#{level // 4:02x}{level // 2:02x}{level:02x}"
            draw += ["-fill", colour, "-draw", f"text {x0 + k * advance},{17 - lift} '{ch}'"]
        frames += ["(", "-size", "79x23", "xc:none", "+antialias", "-font", FONT_MONO_BOLD,
                   "-pointsize", "15", *draw, ")"]
    out = os.path.join(HERE, "logo.gif")
    convert("-delay", "6", "-dispose", "Background", *frames, "-loop", "0", out)


ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def make_icons():
    """A rounded tile with the logo's first letter in its blue, over a light wave."""
    folder = os.path.join(HERE, "icons")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        master = os.path.join(work, "icon.png")
        convert("-size", "256x256", "xc:none",
                "-fill", "#0c1a4a", "-draw", "roundrectangle 8,8 247,247 44,44",
                "-fill", "#18307f", "-draw", "roundrectangle 8,150 247,247 44,44",
                "-fill", "#2d58d8", "-draw", "ellipse 128,236 110,50 180,360",
                "-font", FONT_MONO_BOLD, "-pointsize", "200", "-fill", "#8fb4ff",
                "-gravity", "center", "-draw", "text 0,-12 'T'",
                "-fill", "#ffffff", "-draw", "text -6,-18 'T'",
                master)
        for size in ICON_SIZES:
            out = os.path.join(folder, f"travenor-gui-{size}.png")
            convert(master, "-resize", f"{size}x{size}", "-strip", f"PNG32:{out}")


def text_field(text, length=16):
    raw = text.encode("ascii") + b"\0"
    return raw + b"\xff" * (length - len(raw))


def make_payload(skin, index):
    size = skin["size"]
    body_len = size - 128
    # A body that looks like packed script data: a deterministic xorshift stream with
    # repeating runs, different for each skin.
    state = zlib.crc32(skin["key"].encode()) or 1
    body = bytearray()
    while len(body) < body_len:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        run = 1 + (state & 7)
        body += bytes([(state >> 8) & 0xFF]) * run
    body = bytes(body[:body_len])
    name, version, date = skin["texts"]
    header = (bytes([0x0E, 0xF1, 0x01, 0x00])
              + struct.pack(">I", size - 16)
              + struct.pack(">I", SKIN_REGION_LENGTH)
              + struct.pack(">I", (zlib.crc32(body) + index) & 0xFFFFFFFF)
              + text_field(name) + text_field(version) + text_field(date)
              + b"\xff" * 64)
    assert len(header) == 128
    data = header + body
    assert len(data) == size
    with open(os.path.join(HERE, f"payload_{skin['key'].lower()}.bin"), "wb") as f:
        f.write(data)


def main():
    for index, skin in enumerate(SKINS):
        make_preview(skin)
        make_payload(skin, index)
    make_logo()
    make_icons()


if __name__ == "__main__":
    main()
