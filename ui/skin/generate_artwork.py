#!/usr/bin/python3
"""Writes the skin's artwork: one SVG per bitmap id into artwork/, each at its size in pixels.

The SVGs are committed; run this after changing the artwork here:  ui/skin/generate_artwork.py
It needs python3-fonttools and the Tahoma of fonts-wine, whose outlines become the paths of the few texts
that pictures carry (the product name, the maker's web address, the figures 1 to 5). The product name and
the web address are read from the text table and the build settings.

Every picture draws from one palette and one set of gradients (DEFS); a file holds the definitions it uses,
written the same way in every file, so a change of palette is a search and replace across the artwork.
Coordinates keep edges on whole pixels and 1-pixel strokes on half pixels, so pictures are crisp at device
pixel ratios 1 and 2.
"""

import math
import pathlib
import re

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
OUT = HERE / "artwork"
FONT_DIR = pathlib.Path("/usr/share/wine/fonts")

# The palette.
GROUND_TOP, GROUND_BOTTOM = "#6B1219", "#2B0609"
BOX_TOP, BOX_BOTTOM = "#7A1E25", "#4A0C12"
LIGHT_EDGE = "#C96A6F"
DARK_EDGE = "#1A0306"
AMBER = "#F2A93B"
YELLOW, RED, GREEN = "#F4C430", "#D7263D", "#2EB872"
PANEL_TOP, PANEL_BOTTOM = "#F4F3F1", "#DCDAD6"
WHITE = "#FFFFFF"
LIGHT_TEXT = "#CFCEDD"
GREY_BLUE = "#B9B8CD"
INK = "#2B2D33"
GRAPHITE = "#3A3B41"


def linear(name, stops, x2=0, y2=1):
    parts = "".join(
        f'<stop offset="{o}" stop-color="{c}"' + (f' stop-opacity="{a}"' if a != 1 else "") + "/>"
        for o, c, a in stops
    )
    return f'<linearGradient id="{name}" x1="0" y1="0" x2="{x2}" y2="{y2}">{parts}</linearGradient>'


def radial(name, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None):
    focus = f' fx="{fx}" fy="{fy}"' if fx is not None else ""
    parts = "".join(
        f'<stop offset="{o}" stop-color="{c}"' + (f' stop-opacity="{a}"' if a != 1 else "") + "/>"
        for o, c, a in stops
    )
    return f'<radialGradient id="{name}" cx="{cx}" cy="{cy}" r="{r}"{focus}>{parts}</radialGradient>'


# The shared gradients, in the order files list them.
DEFS = {
    "ground": linear("ground", [(0, GROUND_TOP, 1), (1, GROUND_BOTTOM, 1)]),
    "vignette": radial("vignette", [(0.55, "#000000", 0), (1, "#000000", 0.35)], r=0.75),
    "box": linear("box", [(0, BOX_TOP, 1), (1, BOX_BOTTOM, 1)]),
    "boxEdge": linear("boxEdge", [(0, LIGHT_EDGE, 0.35), (0.3, LIGHT_EDGE, 0), (0.7, DARK_EDGE, 0),
                                  (1, DARK_EDGE, 0.8)]),
    "panel": linear("panel", [(0, PANEL_TOP, 1), (1, PANEL_BOTTOM, 1)]),
    "panelEdge": linear("panelEdge", [(0, WHITE, 0.9), (0.4, WHITE, 0), (0.7, "#8A857E", 0),
                                      (1, "#8A857E", 0.7)]),
    "well": linear("well", [(0, "#D6D3CE", 1), (1, "#E9E7E3", 1)]),
    "buttonFace": linear("buttonFace", [(0, "#B23A43", 1), (0.5, "#8E2530", 1), (1, "#6E141C", 1)]),
    "buttonFaceLit": linear("buttonFaceLit", [(0, "#C4474F", 1), (0.5, "#A02D37", 1), (1, "#7E1A23", 1)]),
    "buttonFaceDown": linear("buttonFaceDown", [(0, "#4E0A10", 1), (0.5, "#661219", 1), (1, "#7A1E25", 1)]),
    "buttonFaceOff": linear("buttonFaceOff", [(0, "#786466", 1), (1, "#564547", 1)]),
    "buttonEdge": linear("buttonEdge", [(0, "#FFD2D4", 0.55), (0.25, "#FFD2D4", 0), (0.75, DARK_EDGE, 0),
                                        (1, DARK_EDGE, 0.6)]),
    "buttonEdgeDown": linear("buttonEdgeDown", [(0, DARK_EDGE, 0.7), (0.3, DARK_EDGE, 0),
                                                (0.8, "#FFD2D4", 0), (1, "#FFD2D4", 0.3)]),
    "key": linear("key", [(0, "#4A3C40", 1), (1, "#2A2024", 1)]),
    "keyLit": linear("keyLit", [(0, "#5E4E53", 1), (1, "#362A2E", 1)]),
    "keyDown": linear("keyDown", [(0, "#1E1619", 1), (1, "#34282C", 1)]),
    "keyChosen": linear("keyChosen", [(0, "#6A4322", 1), (1, "#3E2612", 1)]),
    "keyEdge": linear("keyEdge", [(0, WHITE, 0.3), (0.35, WHITE, 0), (0.7, "#000000", 0),
                                  (1, "#000000", 0.5)]),
    "plate": linear("plate", [(0, "#45464C", 1), (1, "#222327", 1)]),
    "socket": radial("socket", [(0, "#15161A", 1), (0.85, "#26272C", 1), (1, "#4B4C52", 1)]),
    "glassOff": radial("glassOff", [(0, "#6C6E75", 1), (0.7, "#45474D", 1), (1, "#2E3035", 1)],
                       cx=0.45, cy=0.4, r=0.6),
    "glassRed": radial("glassRed", [(0, "#FF8A95", 1), (0.45, RED, 1), (1, "#7A0F1E", 1)],
                       cx=0.45, cy=0.4, r=0.6),
    "glassYellow": radial("glassYellow", [(0, "#FFF1B0", 1), (0.45, YELLOW, 1), (1, "#9A7410", 1)],
                          cx=0.45, cy=0.4, r=0.6),
    "glassGreen": radial("glassGreen", [(0, "#A6F0C8", 1), (0.45, GREEN, 1), (1, "#126B3F", 1)],
                         cx=0.45, cy=0.4, r=0.6),
    "glowRed": radial("glowRed", [(0.4, RED, 0.55), (1, RED, 0)]),
    "glowYellow": radial("glowYellow", [(0.4, YELLOW, 0.55), (1, YELLOW, 0)]),
    "glowGreen": radial("glowGreen", [(0.4, GREEN, 0.55), (1, GREEN, 0)]),
    "specular": linear("specular", [(0, WHITE, 0.85), (1, WHITE, 0)]),
    "remote": linear("remote", [(0, "#4B4D55", 1), (0.5, "#33353B", 1), (1, "#202126", 1)], x2=0, y2=1),
    "skin": linear("skin", [(0, "#F1C7A8", 1), (1, "#D9A07C", 1)], x2=1, y2=0),
    "beam": linear("beam", [(0, "#FF5A66", 0.6), (1, "#FF5A66", 0)], x2=1, y2=0),
    "amberGlow": radial("amberGlow", [(0.3, AMBER, 0.45), (1, AMBER, 0)]),
    "tick": linear("tick", [(0, "#43CF87", 1), (1, "#1F9A5C", 1)]),
    "warning": linear("warning", [(0, "#F7BE5C", 1), (1, "#E0901E", 1)]),
    "field": linear("field", [(0, "#FFFFFF", 1), (1, "#ECEBE8", 1)]),
}


def svg(width, height, body, title):
    used = []
    for name in re.findall(r"url\(#(\w+)\)", body):
        if name not in used:
            used.append(name)
    defs = "".join(f"\n    {DEFS[name]}" for name in DEFS if name in used)
    defs_block = f"\n  <defs>{defs}\n  </defs>" if defs else ""
    lines = "\n".join("  " + line for line in body.strip().splitlines())
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}">\n  <title>{title}</title>{defs_block}\n{lines}\n</svg>\n'
    )


def n(v):
    """A coordinate as short text."""
    v = round(v, 2)
    return str(int(v)) if v == int(v) else str(v)


def rect(x, y, w, h, r=0, fill="none", stroke=None, width=1, opacity=None, extra=""):
    s = f'<rect x="{n(x)}" y="{n(y)}" width="{n(w)}" height="{n(h)}"'
    if r:
        s += f' rx="{n(r)}"'
    s += f' fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{n(width)}"'
    if opacity is not None:
        s += f' opacity="{n(opacity)}"'
    return s + f"{extra}/>"


def circle(cx, cy, r, fill="none", stroke=None, width=1, opacity=None):
    s = f'<circle cx="{n(cx)}" cy="{n(cy)}" r="{n(r)}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{n(width)}"'
    if opacity is not None:
        s += f' opacity="{n(opacity)}"'
    return s + "/>"


def path(d, fill="none", stroke=None, width=1, opacity=None, extra=""):
    s = f'<path d="{d}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{n(width)}"'
    if opacity is not None:
        s += f' opacity="{n(opacity)}"'
    return s + f"{extra}/>"


def framed_box(x, y, w, h, r=6, fill="url(#box)", edge="url(#boxEdge)"):
    """A box a step lighter than the ground: its face, a 1-pixel light edge on top and dark edge below."""
    return "\n".join([
        rect(x, y, w, h, r, fill=fill),
        rect(x + 0.5, y + 0.5, w - 1, h - 1, r - 0.5, stroke=edge),
    ])


# Buttons: up, focus, down and disabled differ only in face, edge and ring.
BUTTON_STATES = {
    "up": ("url(#buttonFace)", "url(#buttonEdge)", None),
    "focus": ("url(#buttonFaceLit)", "url(#buttonEdge)", AMBER),
    "down": ("url(#buttonFaceDown)", "url(#buttonEdgeDown)", None),
    "disabled": ("url(#buttonFaceOff)", "url(#buttonEdge)", None),
}


def button(w, h, state, r=6, face_width=None):
    """A button face of face_width x h at the top left of a w x h picture (the control may be narrower)."""
    fw = face_width or w
    face, edge, ring = BUTTON_STATES[state]
    parts = [
        rect(0.5, 0.5, fw - 1, h - 1, r - 0.5, fill=face, stroke=DARK_EDGE, opacity=None),
        rect(1.5, 1.5 if state != "down" else 2.5, fw - 3, h - 3 if state != "down" else h - 4, r - 1.5,
             stroke=edge),
    ]
    if state == "disabled":
        parts.append(rect(0, 0, fw, h, r, fill=GROUND_BOTTOM, opacity=0.25))
    if ring:
        parts.append(rect(1.5, 1.5, fw - 3, h - 3, r - 1.5, stroke=ring, width=1))
        parts.append(rect(2.5, 2.5, fw - 5, h - 5, r - 2.5, stroke=ring, width=1, opacity=0.45))
    return "\n".join(parts)


KEY_STATES = {
    "up": ("url(#key)", None),
    "focus": ("url(#keyLit)", LIGHT_TEXT),
    "down": ("url(#keyDown)", None),
    "chosen": ("url(#keyChosen)", AMBER),
    "disabled": ("url(#key)", None),
}


def device_key(w, h, state, r=3):
    face, ring = KEY_STATES[state]
    top = 1.5 if state != "down" else 2.5
    parts = [
        rect(0.5, 0.5, w - 1, h - 1, r - 0.5, fill=face, stroke="#12090B"),
        rect(1.5, top, w - 3, h - 1 - top - 0.5 if state == "down" else h - 3, r - 1.5, stroke="url(#keyEdge)"),
    ]
    if ring:
        parts.append(rect(1.5, 1.5, w - 3, h - 3, r - 1.5, stroke=ring, opacity=0.9 if ring == AMBER else 0.6))
    if state == "chosen":
        parts.append(rect(0.5, 0.5, w - 1, h - 1, r - 0.5, stroke=AMBER, opacity=0.6))
    return "\n".join(parts)


# -- Text as paths --------------------------------------------------------------------------------------

_fonts = {}


def font(bold):
    name = "tahomabd.ttf" if bold else "tahoma.ttf"
    if name not in _fonts:
        _fonts[name] = TTFont(str(FONT_DIR / name))
    return _fonts[name]


def text_width(text, size, bold=False, tracking=0):
    f = font(bold)
    scale = size / f["head"].unitsPerEm
    cmap = f.getBestCmap()
    hmtx = f["hmtx"]
    return sum(hmtx[cmap[ord(c)]][0] * scale + tracking for c in text) - tracking


def text_path(text, x, y, size, bold=False, anchor="start", tracking=0):
    """The outline of `text` with its baseline at y, as one SVG path's data."""
    f = font(bold)
    scale = size / f["head"].unitsPerEm
    cmap = f.getBestCmap()
    glyphs = f.getGlyphSet()
    hmtx = f["hmtx"]
    width = text_width(text, size, bold, tracking)
    pen_x = x - (width if anchor == "end" else width / 2 if anchor == "middle" else 0)
    pieces = []
    for c in text:
        name = cmap[ord(c)]
        pen = SVGPathPen(glyphs, ntos=lambda v: n(v))
        glyphs[name].draw(TransformPen(pen, (scale, 0, 0, -scale, pen_x, y)))
        pieces.append(pen.getCommands())
        pen_x += hmtx[name][0] * scale + tracking
    return "".join(pieces)


def read_texts():
    table = {}
    for line in (ROOT / "core/texts/texts.tsv").read_text(encoding="utf-8").splitlines():
        cells = line.split("\t")
        if len(cells) > 2 and cells[0] == "text":
            table[int(cells[1])] = cells[2]
    settings = (ROOT / "cmake/BuildSettings.cmake").read_text(encoding="utf-8")
    host = re.search(r'set\(QUORVEL_WEB_HOST "([^"]+)"', settings).group(1)
    return {key: value.replace("{{WEB_HOST}}", host) for key, value in table.items()}


# -- Pictures -------------------------------------------------------------------------------------------

def main_background():
    parts = [rect(0, 0, 800, 600, fill="url(#ground)"), rect(0, 0, 800, 600, fill="url(#vignette)")]
    # The left column: the Identify box, then one box per device key row.
    parts.append(framed_box(6, 2, 214, 77))
    for k in range(1, 7):
        t = 84 + 70 * (k - 1)
        parts.append(framed_box(6, t - 4, 214, 67))
        # A hairline between the key row and the model lines below it.
        parts.append(rect(12, t + 26, 202, 1, fill=DARK_EDGE, opacity=0.35))
        parts.append(rect(12, t + 27, 202, 1, fill=LIGHT_EDGE, opacity=0.12))
    # The Program button's recess.
    parts.append(rect(20, 506, 186, 70, 8, fill=DARK_EDGE, opacity=0.28))
    parts.append(rect(20.5, 506.5, 185, 69, 7.5, stroke="url(#boxEdge)", opacity=0.8))
    # The work area: the search form and the results table, on one framed box.
    parts.append(framed_box(222, 126, 574, 452))
    parts.append(rect(227.5, 223.5, 565, 349, 1, stroke=DARK_EDGE, opacity=0.5))
    # Where the how-to frames show, empty until the first one.
    parts.append(rect(236, 6, 552, 120, 8, fill=DARK_EDGE, opacity=0.22))
    return svg(800, 600, "\n".join(parts), "Main window background")


def identify_button(state):
    return svg(149, 50, button(149, 50, state, face_width=146), f"Identify button, {state}")


def program_button(state):
    return svg(184, 62, button(184, 62, state, face_width=178), f"Program button, {state}")


def ok_button():
    return svg(120, 28, button(120, 28, "up"), "Ok button")


def key_picture(state, k):
    return svg(112, 24, device_key(112, 24, state), f"Device key {k}, {state}")


def keypad_glyph(x, y, colour, opacity=1.0, cell=4, gap=2, cols=3, rows=2):
    parts = []
    for row in range(rows):
        for col in range(cols):
            parts.append(rect(x + col * (cell + gap), y + row * (cell + gap), cell, cell, 1, fill=colour,
                              opacity=opacity))
    return "\n".join(parts)


def key_map_button(state):
    face = {"up": "up", "disabled": "disabled", "down": "down"}[state]
    body = [device_key(36, 21, face)]
    dy = 1 if state == "down" else 0
    # A page with a key grid: the key-assignment document.
    colour = WHITE if state != "disabled" else "#9A8E90"
    body.append(path(f"M12.5 {4.5 + dy}h8l3 3v9h-11z", fill="none", stroke=colour,
                     opacity=0.9 if state != "disabled" else 0.7))
    body.append(path(f"M20.5 {4.5 + dy}v3h3", stroke=colour, opacity=0.9 if state != "disabled" else 0.7))
    body.append(keypad_glyph(14, 9 + dy, colour, 0.9 if state != "disabled" else 0.7, cell=2, gap=1.5))
    return svg(36, 21, "\n".join(body), f"Key-map button, {state}")


def key_map_mark():
    # The image list shows the top 32 x 16 pixels.
    body = [
        rect(2, 1, 28, 14, 3, fill="url(#box)"),
        rect(2.5, 1.5, 27, 13, 2.5, stroke="url(#boxEdge)"),
        path("M11.5 3.5h6l2.5 2.5v7.5h-8.5z", stroke=WHITE),
        path("M17.5 3.5v2.5h2.5", stroke=WHITE),
        keypad_glyph(13, 7, WHITE, cell=2, gap=1),
    ]
    return svg(32, 18, "\n".join(body), "Key-map mark")


def spinner(frame):
    """Frame `frame` of 24: a ring of twelve dots whose bright head turns 15 degrees a frame."""
    parts = []
    head = frame * 15.0
    for i in range(12):
        angle = i * 30.0
        behind = (head - angle) % 360.0
        strength = max(0.0, 1.0 - behind / 300.0)
        opacity = 0.15 + 0.85 * strength ** 1.6
        radius = 3.0 + 2.2 * strength
        a = math.radians(angle - 90)
        parts.append(circle(32 + 22 * math.cos(a), 32 + 22 * math.sin(a), radius, fill=BOX_TOP,
                            opacity=opacity))
    return svg(64, 64, "\n".join(parts), f"Spinner, frame {frame + 1} of 24")


def tick_icon():
    body = [
        circle(32, 33, 26, fill="#000000", opacity=0.12),
        circle(32, 32, 26, fill="url(#tick)"),
        circle(32, 32, 25.5, stroke="#FFFFFF", opacity=0.35),
        path("M20 33l8 8 16-17", stroke=WHITE, width=6, extra=' stroke-linecap="round" stroke-linejoin="round"'),
    ]
    return svg(64, 64, "\n".join(body), "Activity: done")


def warning_icon():
    body = [
        path("M32 9.5c2 0 3.4 1 4.4 2.8l20 35c1.9 3.4-.4 7.2-4.3 7.2h-40.2c-3.9 0-6.2-3.8-4.3-7.2l20-35"
             "c1-1.8 2.4-2.8 4.4-2.8z", fill="#000000", opacity=0.12, extra=' transform="translate(0 1)"'),
        path("M32 9.5c2 0 3.4 1 4.4 2.8l20 35c1.9 3.4-.4 7.2-4.3 7.2h-40.2c-3.9 0-6.2-3.8-4.3-7.2l20-35"
             "c1-1.8 2.4-2.8 4.4-2.8z", fill="url(#warning)", stroke="#B86F10"),
        rect(29, 22, 6, 18, 3, fill=INK),
        circle(32, 46, 3.5, fill=INK),
    ]
    return svg(64, 64, "\n".join(body), "Activity: warning")


LAMP_Y = (59, 109, 159)  # red, yellow, green: the alignment text stands beside the lit lamp


def lamp(lit):
    """The alignment light: three lamps down the left of a dark plate, `lit` = 0 red, 1 yellow, 2 green."""
    colours = ("Red", "Yellow", "Green")
    parts = [
        rect(0, 0, 220, 220, 6, fill="url(#plate)"),
        rect(0.5, 0.5, 219, 219, 5.5, stroke="url(#keyEdge)"),
        rect(12, 28, 56, 162, 28, fill="#000000", opacity=0.25),
    ]
    for index, y in enumerate(LAMP_Y):
        # The alignment text's slot: the label stands at y - 9, 18 pixels high.
        parts.append(rect(74, y - 12, 138, 22, 4, fill="#000000", opacity=0.3 if index == lit else 0.14))
        parts.append(circle(40, y, 21, fill="url(#socket)"))
        if index == lit:
            name = colours[index]
            parts.append(circle(40, y, 34, fill=f"url(#glow{name})"))
            parts.append(circle(40, y, 17, fill=f"url(#glass{name})"))
        else:
            parts.append(circle(40, y, 17, fill="url(#glassOff)", opacity=0.9))
        parts.append(path(f"M{n(29)} {n(y - 7)}a13 11 0 0 1 22 0a22 10 0 0 0 -22 0z", fill="url(#specular)",
                          opacity=0.8 if index == lit else 0.35))
    return svg(220, 220, "\n".join(parts), f"Alignment light, {colours[lit].lower()}")


def remote_body(x, y, w, h):
    """A remote control lying on its back, its infrared window on the right, seen from the front."""
    parts = [
        rect(x + 2, y + 4, w, h, 16, fill="#000000", opacity=0.18),
        rect(x, y, w, h, 16, fill="url(#remote)"),
        rect(x + 0.5, y + 0.5, w - 1, h - 1, 15.5, stroke="url(#keyEdge)"),
        rect(x + w - 14, y + 16, 8, h - 32, 4, fill="#5A0E16"),
        rect(x + w - 13, y + 18, 3, h - 36, 1.5, fill="#FF8A95", opacity=0.35),
    ]
    # Number keys.
    for row in range(3):
        for col in range(4):
            parts.append(rect(x + 18 + col * 22, y + 14 + row * 20, 16, 12, 4, fill="#5C5E66"))
            parts.append(rect(x + 18.5 + col * 22, y + 14.5 + row * 20, 15, 11, 3.5, stroke="#FFFFFF",
                              opacity=0.12))
    # The navigation ring.
    cx, cy = x + 138, y + h / 2
    parts.append(circle(cx, cy, 26, fill="#2A2B30"))
    parts.append(circle(cx, cy, 25.5, stroke="#FFFFFF", opacity=0.1))
    parts.append(circle(cx, cy, 11, fill="#5C5E66"))
    return "\n".join(parts)


def volume_keys(x, y):
    """The V+ and V- keys one above the other, marked with their signs."""
    parts = []
    for i, sign in enumerate(("+", "-")):
        ky = y + i * 30
        parts.append(rect(x, ky, 34, 24, 6, fill=AMBER))
        parts.append(rect(x + 0.5, ky + 0.5, 33, 23, 5.5, stroke="#7A4A08", opacity=0.6))
        parts.append(rect(x + 11, ky + 11, 12, 2.5, 1, fill=INK))
        if sign == "+":
            parts.append(rect(x + 15.75, ky + 6.25, 2.5, 12, 1, fill=INK))
    return "\n".join(parts)


def finger(x, y, angle, width=30, length=140):
    """A finger whose tip pad is at (x, y), reaching in from the direction `angle` (0 = from above)."""
    half = width / 2
    nail = width * 0.3
    return (
        f'<g transform="translate({n(x)} {n(y)}) rotate({n(angle)})">\n'
        + "\n".join([
            path(f"M{n(-half)} {n(-length)}v{n(length - half - 4)}a{n(half)} {n(half)} 0 0 0 {n(width)} 0"
                 f"v{n(-(length - half - 4))}z", fill="url(#skin)", stroke="#A8704E"),
            path(f"M{n(-nail)} {n(-half - 6)}a{n(nail)} {n(nail * 0.8)} 0 0 0 {n(2 * nail)} 0v-12"
                 f"a{n(nail)} {n(nail * 0.55)} 0 0 0 {n(-2 * nail)} 0z", fill="#F8DCC8", stroke="#C99070",
                 opacity=0.9),
            path(f"M{n(-half)} {n(-half - 44)}h{n(width)}", stroke="#A8704E", opacity=0.35),
        ])
        + "\n</g>"
    )


# The four press frames as the panel cycles them (176, 174, 175, 173): index finger and thumb apart,
# closing in, pressing V+ and V- together (the remote sends), opening again.
PRESS_FRAMES = {176: (20, False), 174: (9, False), 175: (0, True), 173: (6, False)}
INDEX_ANGLE, THUMB_ANGLE = 25, 155


def press_picture(picture_id):
    lift, pressed = PRESS_FRAMES[picture_id]
    remote_x, remote_y, remote_w, remote_h = 14, 64, 262, 100
    keys_x, keys_y = 200, 80
    parts = [remote_body(remote_x, remote_y, remote_w, remote_h), volume_keys(keys_x, keys_y)]
    if pressed:
        # The keys go down under the fingers and the remote sends.
        parts.append(rect(keys_x, keys_y, 34, 54, 6, fill="#000000", opacity=0.18))
        for i in range(3):
            parts.append(path(f"M{n(284 + i * 8)} {n(96 - i * 7)}a{n(8 + i * 6)} {n(18 + i * 8)} 0 0 1 0 "
                              f"{n(36 + i * 14)}", stroke=RED, width=2.5, opacity=0.9 - i * 0.25,
                              extra=' stroke-linecap="round"'))
    for (tip_x, tip_y), angle, width in (((keys_x + 17, keys_y + 12), INDEX_ANGLE, 28),
                                         ((keys_x + 17, keys_y + 42), THUMB_ANGLE, 34)):
        a = math.radians(angle)
        parts.append(finger(tip_x + lift * math.sin(a), tip_y - lift * math.cos(a), angle, width))
    names = {176: "fingers apart", 174: "fingers closing", 175: "V+ and V- pressed together",
             173: "fingers opening"}
    return svg(320, 220, "\n".join(parts), f"Press V+ and V-: {names[picture_id]}")


def panel_background():
    parts = [
        rect(0, 0, 564, 516, 6, fill="url(#panel)"),
        rect(0.5, 0.5, 563, 515, 5.5, stroke="url(#panelEdge)"),
        # Wells behind the press picture and the alignment light.
        rect(6, 10, 324, 224, 6, fill="url(#well)"),
        rect(6.5, 10.5, 323, 223, 5.5, stroke="#A9A49D", opacity=0.6),
        # The activity and status strip.
        rect(10, 330, 544, 84, 6, fill="#FFFFFF", opacity=0.55),
        rect(10.5, 330.5, 543, 83, 5.5, stroke="#A9A49D", opacity=0.5),
        rect(92, 352, 1, 40, fill="#A9A49D", opacity=0.5),
        # The progress bar's bed.
        rect(14, 442, 536, 32, 6, fill="#000000", opacity=0.06),
    ]
    return svg(564, 516, "\n".join(parts), "Programming panel background")


def product_mark(x, y, size):
    """The product's mark: a remote sending, on a rounded square (also the window icon)."""
    s = size / 256.0
    return (
        f'<g transform="translate({n(x)} {n(y)}) scale({n(s)})">\n'
        + "\n".join([
            rect(8, 8, 240, 240, 48, fill="url(#box)"),
            rect(10, 10, 236, 236, 46, stroke="url(#boxEdge)", width=4),
            f'<g transform="rotate(35 128 128)">',
            rect(92, 44, 72, 168, 30, fill=WHITE),
            circle(128, 84, 14, fill=BOX_TOP),
            rect(108, 118, 16, 16, 5, fill=BOX_TOP, opacity=0.85),
            rect(132, 118, 16, 16, 5, fill=BOX_TOP, opacity=0.85),
            rect(108, 142, 16, 16, 5, fill=BOX_TOP, opacity=0.85),
            rect(132, 142, 16, 16, 5, fill=BOX_TOP, opacity=0.85),
            rect(108, 166, 40, 14, 5, fill=BOX_TOP, opacity=0.85),
            "</g>",
            path("M172 52a44 44 0 0 1 32 32", stroke=AMBER, width=14, extra=' stroke-linecap="round"'),
            path("M184 22a78 78 0 0 1 50 50", stroke=AMBER, width=14, opacity=0.75,
                 extra=' stroke-linecap="round"'),
        ])
        + "\n</g>"
    )


def window_icon():
    return svg(256, 256, product_mark(0, 0, 256), "Quorvel")


def startup_background(texts):
    name = "Quorvel"
    web = texts[113]
    parts = [
        rect(0, 0, 654, 310, fill="url(#ground)"),
        rect(0, 0, 654, 310, fill="url(#vignette)"),
        product_mark(24, 20, 64),
        path(text_path(name, 100, 66, 40, bold=True), fill=WHITE, stroke=WHITE, width=0.8),
        path(text_path(web, 102, 88, 13), fill=LIGHT_TEXT),
        rect(24, 104, 606, 1, fill=DARK_EDGE, opacity=0.5),
        rect(24, 105, 606, 1, fill=LIGHT_EDGE, opacity=0.2),
        # The instruction lines and their figures.
        framed_box(24, 112, 482, 132),
    ]
    for i in range(5):
        cy = 126 + 24 * i
        parts.append(circle(48, cy, 9.5, fill=AMBER))
        parts.append(path(text_path(str(i + 1), 48, cy + 4.5, 13, bold=True, anchor="middle"), fill=INK))
    # The programmer, and below it a remote sending up to it.
    parts.append('<g transform="translate(522 114)">\n'
                 + "\n".join([
                     rect(0, 0, 106, 36, 6, fill=GRAPHITE),
                     rect(0.5, 0.5, 105, 35, 5.5, stroke="url(#keyEdge)"),
                     rect(12, 12, 56, 12, 6, fill="#1C1D21"),
                     rect(38, 30, 30, 6, 2, fill="#5A0E16"),
                     circle(88, 18, 10, fill="url(#glowRed)"),
                     circle(88, 18, 4.5, fill=RED),
                 ])
                 + "\n</g>")
    for i in range(3):
        r = 8 + 7 * i
        parts.append(path(f"M{n(575 - r)} {n(176 - i)}a{n(r)} {n(r * 0.6)} 0 0 1 {n(2 * r)} 0", stroke=RED,
                          width=2.5, opacity=0.9 - 0.25 * i, extra=' stroke-linecap="round"'))
    parts.append(small_remote(551, 184))
    return svg(654, 310, "\n".join(parts), "Start-up window background")


def small_remote(x, y):
    """A remote seen from above, its infrared window at the top."""
    parts = [
        rect(0, 0, 48, 68, 10, fill="url(#remote)"),
        rect(0.5, 0.5, 47, 67, 9.5, stroke="url(#keyEdge)"),
        rect(17, 0, 14, 4, 2, fill="#5A0E16"),
        circle(24, 22, 10, fill="#2A2B30"),
        circle(24, 22, 4, fill="#5C5E66"),
    ]
    for row in range(2):
        for col in range(3):
            parts.append(rect(9 + col * 11, 40 + row * 11, 8, 7, 2.5,
                              fill=AMBER if (row, col) == (1, 1) else "#5C5E66"))
    return f'<g transform="translate({n(x)} {n(y)})">\n' + "\n".join(parts) + "\n</g>"


def about_background():
    parts = [
        rect(0, 0, 480, 236, fill="url(#ground)"),
        rect(0, 0, 480, 236, fill="url(#vignette)"),
        product_mark(24, 14, 128),
        framed_box(170, 6, 304, 74),
        # The light foot with the addresses and the Ok button.
        rect(0, 152, 480, 84, fill="url(#panel)"),
        rect(0, 152, 480, 1, fill=WHITE, opacity=0.8),
        rect(0, 151, 480, 1, fill=DARK_EDGE, opacity=0.6),
        circle(6, 172, 0, fill=WHITE),
    ]
    return svg(480, 236, "\n".join(p for p in parts if 'r="0"' not in p), "Information window background")


# -- How-to frames ----------------------------------------------------------------------------------------

def pointer(x, y, clicks=0):
    """The mouse pointer with its tip at (x, y); `clicks` rings for a double-click."""
    parts = []
    for i in range(clicks):
        parts.append(circle(x, y, 7 + 6 * i, stroke=AMBER, width=2, opacity=0.9 - 0.35 * i))
    parts.append(path(f"M{n(x)} {n(y)}l0 20l5 -4.5l4 9l3.5 -1.6l-4 -8.8l7 -.4z", fill=WHITE, stroke=INK,
                      width=1.5, extra=' stroke-linejoin="round"'))
    return "\n".join(parts)


def drop_down(x, y, filled, open_list):
    parts = [
        rect(x + 0.5, y + 0.5, 120, 20, 3, fill="url(#field)", stroke="#8A857E"),
        rect(x + 101, y + 1, 20, 19, 0, fill="#E4E2DE"),
        path(f"M{n(x + 106)} {n(y + 8)}l5 5 5 -5z", fill=INK),
    ]
    if filled:
        parts.append(rect(x + 8, y + 8, 60, 5, 2, fill=INK, opacity=0.8))
    if open_list:
        parts.append(rect(x + 0.5, y + 21.5, 120, 56, 0, fill=WHITE, stroke="#8A857E"))
        for i, w in enumerate((70, 52, 64, 46)):
            ry = y + 24 + i * 13
            if i == 2:
                parts.append(rect(x + 2, ry - 1, 117, 13, 0, fill=BOX_TOP))
                parts.append(rect(x + 8, ry + 4, w, 4, 2, fill=WHITE))
            else:
                parts.append(rect(x + 8, ry + 4, w, 4, 2, fill=INK, opacity=0.45))
    return "\n".join(parts)


def check_boxes(x, y, ticked):
    parts = []
    for i in range(4):
        bx, by = x + (i % 2) * 62, y + (i // 2) * 22
        on = i in ticked
        parts.append(rect(bx + 0.5, by + 0.5, 14, 14, 2.5, fill=WHITE if not on else AMBER,
                          stroke="#8A857E" if not on else "#B86F10"))
        if on:
            parts.append(path(f"M{n(bx + 3.5)} {n(by + 7.5)}l3 3 5.5 -6", stroke=INK, width=2,
                              extra=' stroke-linecap="round" stroke-linejoin="round"'))
        parts.append(rect(bx + 20, by + 5, 30, 5, 2, fill=LIGHT_TEXT, opacity=0.9))
    return "\n".join(parts)


def table(x, y, highlighted, confirmed):
    parts = [rect(x + 0.5, y + 0.5, 150, 78, 2, fill=WHITE, stroke="#8A857E"),
             rect(x + 1, y + 1, 149, 14, 0, fill="#E4E2DE")]
    for i in range(4):
        ry = y + 16 + i * 15
        if i == highlighted:
            parts.append(rect(x + 1, ry, 149, 15, 0, fill=AMBER if confirmed else BOX_TOP))
            colour, op = (INK, 0.9) if confirmed else (WHITE, 1)
        else:
            colour, op = INK, 0.4
        parts.append(rect(x + 8, ry + 5, 40, 4, 2, fill=colour, opacity=op))
        parts.append(rect(x + 56, ry + 5, 56, 4, 2, fill=colour, opacity=op))
    parts.append(rect(x + 6, y + 5, 30, 4, 2, fill=INK, opacity=0.6))
    parts.append(rect(x + 56, y + 5, 40, 4, 2, fill=INK, opacity=0.6))
    return "\n".join(parts)


def step_zone(x, active):
    return rect(x, 8, 164, 104, 8, fill=WHITE if active else "#000000", opacity=0.1 if active else 0.12)


def arrow(x, y, active):
    return path(f"M{n(x)} {n(y)}h14m-5 -5l5 5l-5 5", stroke=AMBER if active else GREY_BLUE, width=2.5,
                opacity=1 if active else 0.5, extra=' stroke-linecap="round" stroke-linejoin="round"')


# The frames in the order the window shows them (190, 186, 187, 188, 189, 185): point at the brand box,
# pick a brand, tick a device type, tick another, double-click a model row, the row taken.
HOWTO_FRAMES = {
    190: dict(zone=0, list=False, brand=False, ticks=(), row=-1, pointer=(98, 46, 0), taken=False),
    186: dict(zone=0, list=True, brand=False, ticks=(), row=-1, pointer=(74, 80, 0), taken=False),
    187: dict(zone=1, list=False, brand=True, ticks=(0,), row=-1, pointer=(224, 46, 0), taken=False),
    188: dict(zone=1, list=False, brand=True, ticks=(0, 3), row=-1, pointer=(286, 68, 0), taken=False),
    189: dict(zone=2, list=False, brand=True, ticks=(0, 3), row=1, pointer=(470, 60, 2), taken=False),
    185: dict(zone=2, list=False, brand=True, ticks=(0, 3), row=1, pointer=(470, 60, 0), taken=True),
}


def howto_frame(picture_id):
    f = HOWTO_FRAMES[picture_id]
    parts = [framed_box(0, 0, 552, 120, 8)]
    zones = (14, 194, 374)
    for index, x in enumerate(zones):
        parts.append(step_zone(x, f["zone"] == index))
    parts.append(arrow(180, 60, f["zone"] >= 1))
    parts.append(arrow(360, 60, f["zone"] >= 2))
    parts.append(drop_down(36, 22, f["brand"], f["list"]))
    parts.append(check_boxes(212, 36, f["ticks"]))
    parts.append(table(381, 20, f["row"], f["taken"]))
    if f["taken"]:
        parts.append(circle(520, 24, 11, fill="url(#tick)"))
        parts.append(path("M514.5 24.5l4 4 7-7.5", stroke=WHITE, width=2.5,
                          extra=' stroke-linecap="round" stroke-linejoin="round"'))
    px, py, clicks = f["pointer"]
    parts.append(pointer(px, py, clicks))
    return svg(552, 120, "\n".join(parts), f"How-to frame {picture_id}")


# -- Writing ----------------------------------------------------------------------------------------------

def pictures():
    texts = read_texts()
    result = {128: window_icon(), 157: panel_background(), 168: about_background(), 184:
              startup_background(texts), 191: ok_button(), 217: tick_icon(), 218: warning_icon(),
              223: main_background(), 291: key_map_mark()}
    for lit, picture_id in ((1, 170), (0, 171), (2, 172)):
        result[picture_id] = lamp(lit)
    for picture_id in PRESS_FRAMES:
        result[picture_id] = press_picture(picture_id)
    for picture_id in HOWTO_FRAMES:
        result[picture_id] = howto_frame(picture_id)
    spinner_order = [219] + list(range(198, 217)) + [222, 221, 220, 197]
    for frame, picture_id in enumerate(spinner_order):
        result[picture_id] = spinner(frame)
    result[224] = identify_button("down")
    result[225] = identify_button("up")
    result[229] = identify_button("focus")
    result[226] = program_button("up")
    result[227] = program_button("down")
    result[228] = program_button("disabled")
    for k in range(1, 7):
        result[249 + k] = key_picture("focus", k)
        result[259 + k] = key_picture("up", k)
        result[269 + k] = key_picture("down", k)
        result[279 + k] = key_picture("chosen", k)
    result[288] = key_map_button("up")
    result[289] = key_map_button("disabled")
    result[290] = key_map_button("down")
    return result


def main():
    OUT.mkdir(exist_ok=True)
    written = pictures()
    for stale in OUT.glob("*.svg"):
        if int(stale.stem) not in written:
            stale.unlink()
    for picture_id, text in sorted(written.items()):
        (OUT / f"{picture_id}.svg").write_text(text, encoding="utf-8")
    print(f"wrote {len(written)} pictures into {OUT}")


if __name__ == "__main__":
    main()
