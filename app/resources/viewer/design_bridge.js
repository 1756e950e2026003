// Runs inside the sandboxed variant page, which may open no connection: a click on an element tells
// the viewer page around it which element and screen a note is for.
(function () {
  'use strict';
  if (window.parent === window) return;
  var viewer = location.protocol + '//' + location.host;
  function targetOf(node) {
    for (; node && node !== document.body; node = node.parentElement) {
      var id = node.getAttribute && (node.getAttribute('data-id') || node.id);
      if (id) return id;
    }
    return '';
  }
  function screenOf(node) {
    var screen = node && node.closest ? node.closest('[data-screen]') : null;
    return screen ? screen.getAttribute('data-screen') : location.hash.replace(/^#/, '');
  }
  document.addEventListener('click', function (event) {
    window.parent.postMessage({ type: 'trelk-design-target', screen: screenOf(event.target), target: targetOf(event.target) }, viewer);
  }, true);
})();
