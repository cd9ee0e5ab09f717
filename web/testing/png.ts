// A small PNG reader for the tests: 8-bit, non-interlaced RGB or RGBA (what
// the committed pictures and WebKit's screenshots are). Node only; no page
// code imports it.
import { inflateSync } from "node:zlib";

export interface Pixels {
  width: number;
  height: number;
  bitDepth: number;
  colorType: number;
  /** 3 for RGB, 4 for RGBA. */
  channels: number;
  /** The rows without their filter bytes, `channels` bytes a pixel. */
  data: Uint8Array;
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

interface Header {
  width: number;
  height: number;
  bitDepth: number;
  colorType: number;
}

function chunks(png: Uint8Array): { header: Header; idat: Buffer } {
  const bytes = Buffer.from(png.buffer, png.byteOffset, png.byteLength);
  if (bytes.subarray(0, 8).toString("hex") !== "89504e470d0a1a0a") throw new Error("not a PNG");
  const header: Header = { width: 0, height: 0, bitDepth: 0, colorType: 0 };
  const idat: Buffer[] = [];
  for (let pos = 8; pos < bytes.length;) {
    const len = bytes.readUInt32BE(pos);
    const type = bytes.toString("ascii", pos + 4, pos + 8);
    const body = bytes.subarray(pos + 8, pos + 8 + len);
    if (type === "IHDR") {
      const [bitDepth, colorType, , , interlace] = body.subarray(8, 13);
      if (bitDepth !== 8 || interlace !== 0 || (colorType !== 2 && colorType !== 6)) {
        throw new Error(`unexpected PNG format ${bitDepth}/${colorType}/${interlace}`);
      }
      Object.assign(header, {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        bitDepth,
        colorType,
      });
    } else if (type === "IDAT") idat.push(body);
    pos += 12 + len;
  }
  return { header, idat: Buffer.concat(idat) };
}

export function readPng(png: Uint8Array): Pixels {
  const { header, idat } = chunks(png);
  const channels = header.colorType === 6 ? 4 : 3;
  const raw = inflateSync(idat);
  const stride = header.width * channels;
  const data = new Uint8Array(stride * header.height);
  for (let y = 0; y < header.height; y++) {
    const filter = raw[y * (stride + 1)]!;
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? data[y * stride + x - channels]! : 0;
      const b = y > 0 ? data[(y - 1) * stride + x]! : 0;
      const c = x >= channels && y > 0 ? data[(y - 1) * stride + x - channels]! : 0;
      const pred = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter]!;
      data[y * stride + x] = (raw[y * (stride + 1) + 1 + x]! + pred) & 0xff;
    }
  }
  return { ...header, channels, data };
}
