// TeX to SVG for the markdown view. Runs in QJSEngine: no DOM, no timers, no modules.
import {mathjax} from 'mathjax-full/js/mathjax.js';
import {TeX} from 'mathjax-full/js/input/tex.js';
import {SVG} from 'mathjax-full/js/output/svg.js';
import {liteAdaptor} from 'mathjax-full/js/adaptors/liteAdaptor.js';
import {RegisterHTMLHandler} from 'mathjax-full/js/handlers/html.js';
import {AllPackages} from 'mathjax-full/js/input/tex/AllPackages.js';

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);

// Packages that load code at run time or need a browser are left out.
const packages = AllPackages.filter((name) => name !== 'autoload' && name !== 'require');
const tex = new TeX({
  packages,
  formatError: (jax, error) => { throw error; },
});
const svg = new SVG({fontCache: 'local'});
const html = mathjax.document('', {InputJax: tex, OutputJax: svg});

// Returns {svg, width, height, valign} (lengths in ex) or throws the TeX error message.
globalThis.trelkTexToSvg = function (source, display) {
  const node = html.convert(source, {display: !!display});
  const root = adaptor.firstChild(node);
  const style = adaptor.getAttribute(root, 'style') || '';
  const valign = /vertical-align:\s*(-?[\d.]+)ex/.exec(style);
  return {
    svg: adaptor.outerHTML(root),
    width: parseFloat(adaptor.getAttribute(root, 'width')) || 0,
    height: parseFloat(adaptor.getAttribute(root, 'height')) || 0,
    valign: valign ? parseFloat(valign[1]) : 0,
  };
};
