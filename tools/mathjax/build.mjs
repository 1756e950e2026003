// Bundles entry.js with MathJax into one script for QJSEngine: node build.mjs <output file>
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
  target: 'es2017',
  minify: true,
  legalComments: 'none',
  // QJSEngine of Qt 6.4 may lack globalThis.
  banner: {js: "if (typeof globalThis === 'undefined') { this.globalThis = this; }"},
  logLevel: 'warning',
  outfile,
});
