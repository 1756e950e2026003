// Bundles entry.js with MathJax into one script for QJSEngine: node build.mjs <output file>
import {build} from 'esbuild';
import {readFile} from 'node:fs/promises';
import {fileURLToPath} from 'node:url';

const outfile = process.argv[2];
if (!outfile) {
  console.error('usage: node build.mjs <output file>');
  process.exit(2);
}
// MathJax's node attributes, rewritten so that QJSEngine does not walk its object shapes (attributes.js).
let replaced = false;
const attributes = {
  name: 'attributes',
  setup(b) {
    b.onLoad({filter: /mathjax-full[\\/]js[\\/]core[\\/]MmlTree[\\/]Attributes\.js$/}, async () => {
      replaced = true;
      return {contents: await readFile(new URL('./attributes.js', import.meta.url), 'utf8'), loader: 'js'};
    });
  },
};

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
  plugins: [attributes],
});
if (!replaced) {
  console.error('build.mjs: MathJax attributes module not found; attributes.js no longer fits this MathJax');
  process.exit(1);
}
