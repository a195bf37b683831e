#!/usr/bin/env python3
"""Draws the app's shipped images (backgrounds, panels, buttons and their pressed looks, the
loading bar's track, fill and frame, the logo, the check box and its mark, the login screen's
exit, drop-down and customer-service buttons, the popups' close button) at the sizes the
layouts give them, and writes them as PNG files below assets/src/. The sample lobby's pictures
(the contact icons of the regions, its service panel and that panel's close button) go below
samples/hall/package/, the lobby package's own tree.

Only the standard library is used: shapes are drawn per pixel with soft edges, and the PNG
writer is the few lines at the top. Run it from anywhere; it rewrites the files in place:

    python3 tools/art/make_images.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "assets", "src")
HALL = os.path.join(HERE, "..", "..", "samples", "hall", "package")


def write_png(path, width, height, pixels, root=ROOT):
    """pixels: a bytearray of width * height RGBA bytes, rows from the top."""
    raw = bytearray()
    stride = width * 4
    for y in range(height):
        raw.append(0)  # no filter
        raw += pixels[y * stride:(y + 1) * stride]

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(png)
    print("wrote", path, "%dx%d" % (width, height))


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = bytearray(width * height * 4)

    def blend(self, x, y, color, alpha):
        """Lays color (r, g, b) over the pixel with coverage alpha (0..1)."""
        if alpha <= 0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        i = (y * self.w + x) * 4
        a = min(1.0, alpha)
        da = self.px[i + 3] / 255.0
        out_a = a + da * (1 - a)
        for k in range(3):
            src = color[k]
            dst = self.px[i + k]
            val = (src * a + dst * da * (1 - a)) / out_a if out_a > 0 else 0
            self.px[i + k] = int(round(val))
        self.px[i + 3] = int(round(out_a * 255))

    def fill(self, shade, inside):
        """shade(x, y) -> (r, g, b); inside(x, y) -> coverage 0..1 of the pixel's centre."""
        for y in range(self.h):
            for x in range(self.w):
                c = inside(x + 0.5, y + 0.5)
                if c > 0:
                    self.blend(x, y, shade(x, y), c)

    def save(self, path, root=ROOT):
        write_png(path, self.w, self.h, self.px, root)


def rounded(x0, y0, x1, y1, r):
    """Coverage of a rounded rectangle, soft over one pixel."""
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        d = math.hypot(x - cx, y - cy) - r
        return max(0.0, min(1.0, 0.5 - d))
    return inside


def ring(x0, y0, x1, y1, r, width):
    outer = rounded(x0, y0, x1, y1, r)
    inner = rounded(x0 + width, y0 + width, x1 - width, y1 - width, max(0, r - width))
    return lambda x, y: max(0.0, outer(x, y) - inner(x, y))


def circle(cx, cy, r):
    return lambda x, y: max(0.0, min(1.0, 0.5 - (math.hypot(x - cx, y - cy) - r)))


def vertical(top, bottom, h):
    def shade(x, y):
        t = y / max(1, h - 1)
        return tuple(int(top[k] + (bottom[k] - top[k]) * t) for k in range(3))
    return shade


def solid(c):
    return lambda x, y: c


def everywhere(x, y):
    return 1.0


def background(path, top, bottom, dots):
    """A full-screen background: a vertical gradient with a few soft light spots."""
    w, h = 1280, 720
    c = Canvas(w, h)
    c.fill(vertical(top, bottom, h), everywhere)
    for (cx, cy, r, color, a) in dots:
        spot = circle(cx, cy, r)
        c.fill(solid(color), lambda x, y, s=spot, a=a: s(x, y) * a)
    c.save(path)


def panel(path, w, h, face, edge, radius=24, root=ROOT):
    c = Canvas(w, h)
    c.fill(vertical(face[0], face[1], h), rounded(0, 0, w, h, radius))
    c.fill(solid(edge), ring(0, 0, w, h, radius, 4))
    c.save(path, root)


def button(path, w, h, top, bottom, edge, pressed=False):
    c = Canvas(w, h)
    if pressed:
        top, bottom = bottom, top
    face = rounded(2, 2, w - 2, h - 2, h / 2 - 2)
    c.fill(vertical(top, bottom, h), face)
    c.fill(solid(edge), ring(2, 2, w - 2, h - 2, h / 2 - 2, 3))
    # A light band on the upper half gives the button its shine (less of it when pressed).
    c.fill(solid((255, 255, 255)), shine_of(w, h, face, 0.12 if pressed else 0.28))
    c.save(path)


def shine_of(w, h, face, strength):
    """The light band on the upper half of a pill-shaped button, kept inside its face: the
    band's round ends are wider than its height, so unclipped they would stick out above the
    button's rim at both ends."""
    band = rounded(10, 6, w - 10, h / 2, h / 4)
    return lambda x, y: min(band(x, y), face(x, y)) * strength


def password_button(path, remembered):
    """The account-and-password login button, at the size the login layout gives it. The look
    for a remembered password has a gold rim; the other look a dark blue one. Both have the
    same blue face and shine, so both read as the same button."""
    edge = (236, 186, 60) if remembered else (20, 50, 120)
    c = Canvas(300, 96)
    face = rounded(2, 2, 298, 94, 46)
    c.fill(vertical((110, 170, 240), (40, 90, 190), 96), face)
    c.fill(solid(edge), ring(2, 2, 298, 94, 46, 5 if remembered else 3))
    c.fill(solid((255, 255, 255)), shine_of(300, 96, face, 0.28))
    c.save(path)


def drop_down_button(path, w, h):
    """The language drop-down's button: a small light square with a dark arrow pointing down,
    the usual sign of a list that opens below. Its rim is warmer than the check box's grey one
    and its arrow sits in the middle, so it does not read as a box to tick."""
    c = Canvas(w, h)
    c.fill(vertical((255, 246, 222), (232, 208, 160), h), rounded(2, 2, w - 2, h - 2, 9))
    c.fill(solid((150, 100, 40)), ring(2, 2, w - 2, h - 2, 9, 3))
    # A triangle, wide at the top and pointed at the bottom, with softened edges.
    top, bottom, half = h * 0.36, h * 0.68, w * 0.24

    def arrow(x, y):
        if y < top - 0.5 or y > bottom + 0.5:
            return 0.0
        t = (y - top) / (bottom - top)
        reach = half * (1 - t)
        return max(0.0, min(1.0, 0.5 + reach - abs(x - w / 2), 0.5 + y - top, 0.5 + bottom - y))

    c.fill(solid((90, 55, 20)), arrow)
    c.save(path)


def bubble_tail(x0, y0, y1, reach):
    """The tail of a speech bubble: the triangle with corners (x0, y0), (x0 + reach, y0) and
    its tip (x0, y1), sampled four by four inside the pixel so that its slanted edge is soft
    too."""
    def tail(x, y):
        n = 0
        for i in range(4):
            for j in range(4):
                px, py = x - 0.5 + (i + 0.5) / 4, y - 0.5 + (j + 0.5) / 4
                n += y0 <= py <= y1 and x0 <= px <= x0 + reach * (y1 - py) / (y1 - y0)
        return n / 16
    return tail


def contact_icon(path, w, h, color, root):
    """A region's contact icon for the login screen's customer-service button: a light disc
    with a rim, holding a chat bubble in the region's colour with three white dots, the usual
    sign of a conversation. It carries no mark of any messaging app. It reads apart from the
    button's own face (a blue disc with a white bubble and a question mark) at a glance."""
    deep = tuple(int(k * 0.6) for k in color)
    c = Canvas(w, h)
    r = w / 2 - 2
    c.fill(vertical((255, 255, 252), (232, 232, 226), h), circle(w / 2, h / 2, r))
    c.fill(solid(deep), lambda x, y: max(0.0, circle(w / 2, h / 2, r)(x, y) -
                                         circle(w / 2, h / 2, r - 4)(x, y)))
    body = rounded(w * 0.2, h * 0.24, w * 0.8, h * 0.64, h * 0.14)
    tail = bubble_tail(w * 0.3, h * 0.58, h * 0.8, w * 0.2)
    c.fill(vertical(color, deep, h), lambda x, y: max(body(x, y), tail(x, y)))
    for k in (-1, 0, 1):
        c.fill(solid((255, 255, 255)), circle(w / 2 + k * w * 0.14, h * 0.44, w * 0.05))
    c.save(path, root)


def service_button(path, w, h):
    """The customer-service button: a blue disc with a white speech bubble that holds a blue
    question mark, the usual sign of asking for help. A region's own contact icon, when the
    lobby has one, takes its place."""
    c = Canvas(w, h)
    r = w / 2 - 2
    blue, deep = (60, 140, 230), (25, 75, 170)
    c.fill(vertical(blue, deep, h), circle(w / 2, h / 2, r))
    c.fill(solid((15, 45, 110)), lambda x, y: max(0.0, circle(w / 2, h / 2, r)(x, y) -
                                                  circle(w / 2, h / 2, r - 3)(x, y)))
    # The bubble, with its tail at the lower left.
    body = rounded(w * 0.18, h * 0.18, w * 0.82, h * 0.68, h * 0.12)
    tail = bubble_tail(w * 0.28, h * 0.62, h * 0.82, w * 0.2)
    c.fill(solid((255, 255, 255)), lambda x, y: max(body(x, y), tail(x, y)))

    # The question mark: a hook (most of a circle, open at the lower left), a short stem down
    # from the hook's lowest point, and apart from it a dot.
    cx, cy, hook, stroke = w / 2, h * 0.35, w * 0.08, w * 0.036
    stem_end, dot_y, dot_r = h * 0.48, h * 0.6, w * 0.043

    def mark(x, y):
        d = math.hypot(x - cx, y - cy)
        a = math.atan2(y - cy, x - cx)  # y grows downwards: 0 right, pi/2 below
        best = 1e9 if math.pi * 0.5 < a < math.pi * 0.9 else abs(d - hook)
        best = min(best, math.hypot(x - cx, y - min(max(y, cy + hook), stem_end)))
        line = max(0.0, min(1.0, 0.5 - (best - stroke)))
        dot = max(0.0, min(1.0, 0.5 - (math.hypot(x - cx, y - dot_y) - dot_r)))
        return max(line, dot)

    c.fill(solid(deep), mark)
    c.save(path)


def quit_button(path, w, h, top=(240, 100, 90), bottom=(190, 40, 40), rim=(120, 20, 20),
                root=ROOT):
    """A close button: a disc with a white cross, the usual close mark. Red for the login
    screen's exit, which ends the app; the popups' close buttons take the warm brown of their
    panels' rims, so closing a popup does not look like quitting."""
    c = Canvas(w, h)
    r = w / 2 - 2
    c.fill(vertical(top, bottom, h), circle(w / 2, h / 2, r))
    c.fill(solid(rim), lambda x, y: max(0.0, circle(w / 2, h / 2, r)(x, y) -
                                        circle(w / 2, h / 2, r - 3)(x, y)))
    shine = rounded(w * 0.22, h * 0.1, w * 0.78, h * 0.42, h * 0.16)
    c.fill(solid((255, 255, 255)), lambda x, y: shine(x, y) * 0.22)
    arm, half = w * 0.2, w * 0.055

    def cross(x, y):
        best = 1e9
        for (dx, dy) in ((1, 1), (1, -1)):
            ax, ay = w / 2 - dx * arm, h / 2 - dy * arm
            bx, by = w / 2 + dx * arm, h / 2 + dy * arm
            vx, vy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
            best = min(best, math.hypot(x - ax - t * vx, y - ay - t * vy))
        return max(0.0, min(1.0, 0.5 - (best - half)))

    c.fill(solid((255, 255, 255)), cross)
    c.save(path, root)


def logo(path):
    w, h = 480, 240
    c = Canvas(w, h)
    c.fill(vertical((250, 214, 120), (206, 140, 40), h), rounded(8, 8, w - 8, h - 8, 40))
    c.fill(solid((120, 60, 10)), ring(8, 8, w - 8, h - 8, 40, 6))
    # Three chips in a row, the middle one raised.
    for (cx, cy, r, face) in ((150, 130, 62, (200, 40, 50)), (330, 130, 62, (30, 110, 200)),
                              (240, 110, 72, (30, 150, 70))):
        c.fill(solid((255, 255, 255)), circle(cx, cy, r))
        c.fill(solid(face), circle(cx, cy, r - 8))
        for k in range(8):
            a = k * math.pi / 4
            c.fill(solid((255, 255, 255)), circle(cx + math.cos(a) * (r - 4), cy + math.sin(a) * (r - 4), 6))
        c.fill(solid((255, 255, 255)), circle(cx, cy, r * 0.45))
        c.fill(solid(face), circle(cx, cy, r * 0.35))
    c.save(path)


def bar_track(path, w, h):
    c = Canvas(w, h)
    c.fill(vertical((30, 24, 40), (60, 50, 70), h), rounded(0, 0, w, h, h / 2))
    c.save(path)


def bar_fill(path, w, h):
    c = Canvas(w, h)
    c.fill(vertical((140, 240, 120), (40, 170, 60), h), rounded(0, 0, w, h, h / 2))
    c.save(path)


def bar_frame(path, w, h):
    c = Canvas(w, h)
    c.fill(solid((250, 220, 150)), ring(0, 0, w, h, h / 2, 3))
    c.save(path)


def check_box(path, w, h):
    c = Canvas(w, h)
    c.fill(solid((255, 255, 255)), rounded(2, 2, w - 2, h - 2, 8))
    c.fill(solid((120, 110, 100)), ring(2, 2, w - 2, h - 2, 8, 3))
    c.save(path)


def check_mark(path, w, h):
    c = Canvas(w, h)
    # Two thick strokes: down to the bottom point, then up to the right.
    pts = [(w * 0.22, h * 0.52), (w * 0.42, h * 0.74), (w * 0.80, h * 0.28)]

    def stroke(x, y):
        best = 1e9
        for (ax, ay), (bx, by) in zip(pts, pts[1:]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
        return max(0.0, min(1.0, 0.5 - (best - w * 0.08)))

    c.fill(solid((30, 150, 70)), stroke)
    c.save(path)


def main():
    night = ((24, 18, 60), (70, 20, 80))
    background("bootstrap/res/loading/bg.png", night[0], night[1],
               [(200, 120, 260, (120, 80, 200), 0.25), (1100, 620, 320, (200, 60, 120), 0.2)])
    logo("bootstrap/res/loading/logo.png")
    bar_track("bootstrap/res/loading/bar_track.png", 800, 28)
    bar_fill("bootstrap/res/loading/bar.png", 792, 20)
    bar_frame("bootstrap/res/loading/bar_fg.png", 800, 28)

    paper = ((252, 246, 232), (236, 224, 200))
    panel("bootstrap/res/msgbox/bg.png", 640, 400, paper, (170, 120, 60))
    button("bootstrap/res/msgbox/btn.png", 200, 70, (255, 190, 80), (220, 120, 20), (150, 80, 10))
    button("bootstrap/res/msgbox/btn_pressed.png", 200, 70, (255, 190, 80), (220, 120, 20),
           (150, 80, 10), pressed=True)

    panel("launcherkit/res/studio/msgbox/bg.png", 680, 420, paper, (170, 120, 60))
    quit_button("launcherkit/res/studio/msgbox/close.png", 64, 64, (214, 160, 90), (160, 105, 45),
                (100, 60, 20))
    for name, top, bottom, edge in (("btn_ok", (120, 220, 110), (40, 160, 60), (20, 100, 30)),
                                    ("btn_cancel", (250, 130, 120), (200, 60, 50), (130, 30, 20))):
        button("launcherkit/res/studio/msgbox/%s.png" % name, 220, 76, top, bottom, edge)
        button("launcherkit/res/studio/msgbox/%s_pressed.png" % name, 220, 76, top, bottom, edge,
               pressed=True)

    background("launcherkit/res/studio/language/bg.png", (16, 50, 70), (20, 90, 90),
               [(300, 500, 300, (60, 160, 160), 0.2), (1000, 150, 260, (40, 120, 180), 0.2)])
    panel("launcherkit/res/studio/language/panel.png", 760, 600, paper, (170, 120, 60), 32)
    check_box("launcherkit/res/studio/language/box.png", 44, 44)
    check_mark("launcherkit/res/studio/language/cross.png", 44, 44)
    button("launcherkit/res/studio/language/btn_ok.png", 220, 76, (120, 220, 110), (40, 160, 60),
           (20, 100, 30))
    button("launcherkit/res/studio/language/btn_ok_pressed.png", 220, 76, (120, 220, 110),
           (40, 160, 60), (20, 100, 30), pressed=True)

    # The login screen's own pictures. The password button's two looks are named without a
    # package folder ("login/..."), so they lie below the app's own src/ folder, which the
    # search paths reach in every language, behind each language's folders.
    password_button("login/denglu_mimadenglu.png", True)
    password_button("login/denglu_mimadenglu_2.png", False)
    quit_button("launcherkit/res/studio/login/quit.png", 90, 90)
    # The Facebook and guest buttons keep the chooser's green, drawn at their own 300x96.
    button("launcherkit/res/studio/login/btn_login.png", 300, 96, (120, 220, 110), (40, 160, 60),
           (20, 100, 30))
    drop_down_button("launcherkit/res/studio/login/btn_down.png", 50, 50)
    service_button("launcherkit/res/studio/login/service.png", 90, 90)

    # The sample lobby's pictures, in its own tree: the login screen finds them as
    # "hall/res/lobby/..." once the lobby is installed. One contact icon for each file that
    # const_def.ServiceList names, in the colour of its regions (two regions that share a file
    # share its colour); the service panel on the paper of the launcher's boxes, and its close
    # button in the brown of the popups' close buttons.
    for name, color in (("viber", (126, 82, 196)),        # "mm", "ph"
                        ("line", (52, 160, 72)),          # "tha", "twn"
                        ("whatsapp", (24, 140, 120)),     # "ind", "ngr"
                        ("zalo", (20, 110, 200)),         # "vn"
                        ("malaylinks", (224, 120, 24)),   # "ms", "ina"
                        ("whatsapp2", (200, 50, 60))):    # "Gha"
        contact_icon("res/lobby/%s.png" % name, 90, 90, color, HALL)
    panel("res/lobby/service_panel.png", 640, 400, paper, (170, 120, 60), root=HALL)
    quit_button("res/lobby/service_close.png", 64, 64, (214, 160, 90), (160, 105, 45),
                (100, 60, 20), root=HALL)


if __name__ == "__main__":
    main()
