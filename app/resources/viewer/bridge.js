// Runs inside the prototype's page: tells the viewer which element a note is for, which screen is
// shown and where the pointer is, and shows the screen the presenter chose. It talks only to the
// viewer page around it; the page is sandboxed, so the viewer is known by its window, not its origin.
(function () {
  'use strict';
  if (window.parent === window) return;
  var picking = false;
  function tell(message) { window.parent.postMessage(message, '*'); }
  function currentScreen() {
    var shown = document.querySelector('[data-screen].active, [data-screen]:not([hidden])');
    return shown ? shown.getAttribute('data-screen') : location.hash.replace(/^#/, '');
  }
  function targetOf(node) {
    for (; node && node !== document.body; node = node.parentElement) {
      var id = node.getAttribute && (node.getAttribute('data-id') || node.id);
      if (id) return id;
    }
    return '';
  }
  document.addEventListener('click', function (event) {
    if (!picking) return;
    event.preventDefault();
    event.stopPropagation();
    tell({ type: 'trelk-pick', screen: currentScreen(), target: targetOf(event.target),
           x: event.clientX / Math.max(1, innerWidth), y: event.clientY / Math.max(1, innerHeight) });
  }, true);
  document.addEventListener('mousemove', function (event) {
    tell({ type: 'trelk-pointer', x: event.clientX / Math.max(1, innerWidth), y: event.clientY / Math.max(1, innerHeight) });
  });
  window.addEventListener('hashchange', function () { tell({ type: 'trelk-screen', screen: currentScreen() }); });
  window.addEventListener('message', function (event) {
    if (event.source !== window.parent) return;
    var message = event.data || {};
    if (message.type === 'trelk-mode') picking = !!message.picking;
    if (message.type === 'trelk-show' && message.screen) location.hash = String(message.screen);
  });
  tell({ type: 'trelk-screen', screen: currentScreen() });
})();
