"""A small line-chart writer producing PNG files with zlib and struct alone."""

import struct
import zlib

WHITE = (255, 255, 255)
GRID = (225, 228, 232)
AXIS = (90, 90, 90)
LINE = (31, 119, 180)
START = (150, 150, 150)
GOAL = (44, 160, 44)
FLOOR = (214, 39, 40)


class Canvas:
    def __init__(self, width, height, background=WHITE):
        self.width = width
        self.height = height
        self.pixels = [bytearray(bytes(background) * width) for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][3 * x:3 * x + 3] = bytes(colour)

    def line(self, x0, y0, x1, y1, colour, thickness=1):
        """Bresenham's line, widened to `thickness` pixels."""
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        error = dx + dy
        half = thickness // 2
        while True:
            for ox in range(-half, thickness - half):
                for oy in range(-half, thickness - half):
                    self.dot(x0 + ox, y0 + oy, colour)
            if x0 == x1 and y0 == y1:
                return
            doubled = 2 * error
            if doubled >= dy:
                error += dy
                x0 += sx
            if doubled <= dx:
                error += dx
                y0 += sy

    def png(self, texts=()):
        """PNG bytes; `texts` are (keyword, text) pairs stored as tEXt chunks."""
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        raw = b"".join(b"\x00" + bytes(row) for row in self.pixels)
        notes = b"".join(chunk(b"tEXt", key.encode("latin-1") + b"\x00" + text.encode("latin-1"))
                         for key, text in texts)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + notes
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def line_chart(xs, ys, levels=(), width=640, height=360, texts=()):
    """PNG bytes of ys over xs, with horizontal reference `levels` as (value, colour)
    and `texts` as (keyword, text) notes in the file."""
    if len(xs) != len(ys):
        raise ValueError("a chart needs as many x values as y values")
    if width < 40 or height < 40:
        raise ValueError("a chart needs at least 40 x 40 pixels")
    canvas = Canvas(width, height)
    left, right, top, bottom = 30, width - 10, 10, height - 20
    values = [float(y) for y in ys] + [float(v) for v, _ in levels]
    low, high = (min(values), max(values)) if values else (0.0, 1.0)
    if high == low:
        low, high = low - 1, high + 1
    pad = (high - low) * 0.05
    low, high = low - pad, high + pad
    first, last = (min(xs), max(xs)) if xs else (0, 1)
    if last == first:
        last = first + 1

    def px(x):
        return round(left + (x - first) * (right - left) / (last - first))

    def py(y):
        return round(bottom - (float(y) - low) * (bottom - top) / (high - low))

    for i in range(1, 5):
        y = top + i * (bottom - top) // 5
        canvas.line(left, y, right, y, GRID)
    for value, colour in levels:
        canvas.line(left, py(value), right, py(value), colour)
    canvas.line(left, top, left, bottom, AXIS)
    canvas.line(left, bottom, right, bottom, AXIS)
    points = [(px(x), py(y)) for x, y in zip(xs, ys)]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        canvas.line(x0, y0, x1, y1, LINE, thickness=2)
    for x, y in points[-1:]:
        canvas.line(x - 2, y, x + 2, y, LINE, thickness=3)
    return canvas.png(texts)


def read_size(data):
    """(width, height) from the IHDR chunk of PNG bytes; ValueError if not a PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG file")
    return struct.unpack(">II", data[16:24])


def read_texts(data):
    """The tEXt notes of PNG bytes as a dict, checking every chunk's CRC."""
    read_size(data)
    texts, offset = {}, 8
    while offset < len(data):
        (length,) = struct.unpack(">I", data[offset:offset + 4])
        body = data[offset + 4:offset + 8 + length]
        (crc,) = struct.unpack(">I", data[offset + 8 + length:offset + 12 + length])
        if zlib.crc32(body) != crc:
            raise ValueError("PNG chunk with a bad CRC")
        if body[:4] == b"tEXt":
            key, _, text = body[4:].partition(b"\x00")
            texts[key.decode("latin-1")] = text.decode("latin-1")
        offset += 12 + length
    return texts
