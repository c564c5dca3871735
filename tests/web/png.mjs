// Reads the PNG screenshots Chromium writes (8-bit RGB or RGBA, not interlaced) into pixels, and
// answers the few questions the phone test asks of a picture.
import zlib from "node:zlib";

function paeth(a, b, c) {
  const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export class PNG {
  constructor(width, height, rgba) { this.width = width; this.height = height; this.rgba = rgba; }

  static read(buffer) {
    if (buffer.readUInt32BE(0) !== 0x89504e47) throw new Error("not a PNG");
    let at = 8, width = 0, height = 0, depth = 0, type = 0, interlace = 0;
    const idat = [];
    while (at < buffer.length) {
      const length = buffer.readUInt32BE(at);
      const kind = buffer.toString("ascii", at + 4, at + 8);
      const data = buffer.subarray(at + 8, at + 8 + length);
      if (kind === "IHDR") {
        width = data.readUInt32BE(0); height = data.readUInt32BE(4);
        depth = data[8]; type = data[9]; interlace = data[12];
      } else if (kind === "IDAT") idat.push(data);
      else if (kind === "IEND") break;
      at += 12 + length;
    }
    if (depth !== 8 || (type !== 2 && type !== 6) || interlace !== 0) throw new Error(`PNG kind ${depth}/${type}/${interlace} not read`);
    const channels = type === 6 ? 4 : 3;
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const out = new Uint8Array(width * height * 4);
    let prev = new Uint8Array(stride), line = new Uint8Array(stride);
    for (let y = 0; y < height; ++y) {
      const filter = raw[y * (stride + 1)];
      const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
      for (let i = 0; i < stride; ++i) {
        const a = i >= channels ? line[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
        const v = src[i];
        line[i] = (filter === 0 ? v : filter === 1 ? v + a : filter === 2 ? v + b : filter === 3 ? v + ((a + b) >> 1) : v + paeth(a, b, c)) & 255;
      }
      for (let x = 0; x < width; ++x) {
        const o = (y * width + x) * 4;
        out[o] = line[x * channels]; out[o + 1] = line[x * channels + 1]; out[o + 2] = line[x * channels + 2];
        out[o + 3] = channels === 4 ? line[x * channels + 3] : 255;
      }
      [prev, line] = [line, prev];
    }
    return new PNG(width, height, out);
  }

  /// The pixels that `match(r, g, b)`: how many, and their centre.
  findColour(match) {
    let count = 0, sx = 0, sy = 0;
    for (let y = 0; y < this.height; ++y) {
      for (let x = 0; x < this.width; ++x) {
        const o = (y * this.width + x) * 4;
        if (match(this.rgba[o], this.rgba[o + 1], this.rgba[o + 2])) { ++count; sx += x; sy += y; }
      }
    }
    return { count, cx: count ? sx / count : 0, cy: count ? sy / count : 0 };
  }

  /// Distinct colours among `samples` pixels spread over the picture.
  distinctColours(samples) {
    const seen = new Set();
    const n = this.width * this.height;
    for (let i = 0; i < samples; ++i) {
      const o = Math.floor((i * n) / samples) * 4;
      seen.add((this.rgba[o] << 16) | (this.rgba[o + 1] << 8) | this.rgba[o + 2]);
    }
    return seen.size;
  }
}
