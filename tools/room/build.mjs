// Bundles entry.js with livekit-client into one script for the room page: node build.mjs <output file>
import {build} from 'esbuild';
import {fileURLToPath} from 'node:url';

const outfile = process.argv[2];
if (!outfile) {
  console.error('usage: node build.mjs <output file>');
  process.exit(2);
}
await build({
  entryPoints: [fileURLToPath(new URL('./entry.js', import.meta.url))],
  bundle: true,
  format: 'iife',
  // Debian's Qt WebEngine is Chromium 102.
  target: 'chrome102',
  minify: true,
  legalComments: 'none',
  logLevel: 'warning',
  outfile,
});
