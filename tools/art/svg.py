"""A few helpers to write an SVG picture and render it to PNG with rsvg-convert."""
import os
import subprocess

from palette import hex_of


class Picture:
    """One SVG document of a fixed pixel size; shapes are appended as text."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.defs = []
        self.body = []
        self._ids = 0

    def new_id(self, prefix):
        self._ids += 1
        return "%s%d" % (prefix, self._ids)

    def radial(self, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None):
        """A radial gradient in object bounding-box units; stops are (offset, rgb, opacity)."""
        gid = self.new_id("r")
        focus = ""
        if fx is not None:
            focus = ' fx="%g" fy="%g"' % (fx, fy)
        self.defs.append('<radialGradient id="%s" cx="%g" cy="%g" r="%g"%s>%s</radialGradient>'
                         % (gid, cx, cy, r, focus, _stops(stops)))
        return "url(#%s)" % gid

    def linear(self, stops, x1=0, y1=0, x2=0, y2=1):
        gid = self.new_id("l")
        self.defs.append('<linearGradient id="%s" x1="%g" y1="%g" x2="%g" y2="%g">%s</linearGradient>'
                         % (gid, x1, y1, x2, y2, _stops(stops)))
        return "url(#%s)" % gid

    def blur(self, deviation):
        fid = self.new_id("f")
        self.defs.append('<filter id="%s" x="-50%%" y="-50%%" width="200%%" height="200%%">'
                         '<feGaussianBlur stdDeviation="%g"/></filter>' % (fid, deviation))
        return "url(#%s)" % fid

    def add(self, element):
        self.body.append(element)

    def text(self):
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
                '<defs>%s</defs>%s</svg>\n'
                % (self.width, self.height, self.width, self.height, "".join(self.defs), "".join(self.body)))

    def save(self, out_root, path):
        """Writes <out_root>/<path>.png (path like "textures/ball/ball_1") through a temporary SVG."""
        png = os.path.join(out_root, path + ".png")
        os.makedirs(os.path.dirname(png), exist_ok=True)
        svg = png[:-4] + ".svg"
        with open(svg, "w", encoding="utf-8") as f:
            f.write(self.text())
        try:
            subprocess.run(["rsvg-convert", "-w", str(self.width), "-h", str(self.height), "-o", png, svg],
                           check=True)
        finally:
            os.remove(svg)
        return png


def _stops(stops):
    out = []
    for stop in stops:
        offset, rgb = stop[0], stop[1]
        opacity = stop[2] if len(stop) > 2 else 1.0
        out.append('<stop offset="%g" stop-color="%s" stop-opacity="%g"/>' % (offset, hex_of(rgb), opacity))
    return "".join(out)
