// Reads a PMTiles file with the pmtiles package, independently of the program that wrote it.
// Usage: node read-pmtiles.mjs FILE OUTDIR < tiles, one "z x y" a line. Writes each tile's bytes
// to OUTDIR/z-x-y (nothing for a tile the file does not hold) and prints the header and the
// metadata as JSON.
import { openSync, readSync, writeFileSync, readFileSync } from "node:fs";
import { PMTiles } from "pmtiles";

class NodeFileSource {
  constructor(path) {
    this.path = path;
    this.fd = openSync(path, "r");
  }
  getKey() {
    return this.path;
  }
  async getBytes(offset, length) {
    const buffer = Buffer.alloc(length);
    const read = readSync(this.fd, buffer, 0, length, offset);
    const bytes = buffer.subarray(0, read);
    return { data: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + read) };
  }
}

const [file, outDir] = process.argv.slice(2);
const archive = new PMTiles(new NodeFileSource(file));
const header = await archive.getHeader();
const metadata = await archive.getMetadata();
for (const line of readFileSync(0, "utf8").split("\n")) {
  const [z, x, y] = line.trim().split(/\s+/).map(Number);
  if (line.trim() === "") continue;
  const tile = await archive.getZxy(z, x, y);
  if (tile) writeFileSync(`${outDir}/${z}-${x}-${y}`, Buffer.from(tile.data));
}
console.log(JSON.stringify({ header, metadata }));
