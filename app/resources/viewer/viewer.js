// The prototype viewer: reads the state, shows the prototype in a frame, lists and edits the notes,
// follows the presenter. Only this page holds the key and calls the server's API; the prototype's page
// runs in a sandboxed frame of an opaque origin and talks to it by messages.
(function () {
  'use strict';
  var key = new URLSearchParams(location.search).get('key') || '';
  var frame = document.getElementById('frame');
  var pointer = document.getElementById('pointer');
  var state = null;
  var pending = null;
  var screen = '';
  var lastPointer = 0;

  function api(method, path, body) {
    var init = { method: method, headers: { 'X-Viewer-Key': key } };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    return fetch(path, init).then(function (reply) {
      if (!reply.ok) {
        return reply.text().then(function (text) { throw new Error(text || ('HTTP ' + reply.status)); });
      }
      return reply.json();
    });
  }

  var statusLabels = { 'new': 'новое', accepted: 'в работу', rejected: 'отклонено', applied: 'учтено' };

  function showError(error) { document.getElementById('error').textContent = error ? String(error.message || error) : ''; }

  // The prototype runs sandboxed: its origin is opaque, so messages go to it by its window alone.
  function toFrame(message) {
    if (frame.contentWindow) frame.contentWindow.postMessage(message, '*');
  }

  function button(text, action) {
    var b = document.createElement('button');
    b.textContent = text;
    b.onclick = function () { action().then(function () { showError(''); }, showError); };
    return b;
  }

  function renderPins() {
    var list = document.getElementById('pins');
    list.textContent = '';
    var team = state.role !== 'client';
    state.pins.forEach(function (pin) {
      var box = document.createElement('div');
      box.className = 'pin';
      var text = document.createElement('div');
      text.textContent = pin.text || '';
      var meta = document.createElement('small');
      meta.textContent = [pin.author || '', pin.screen || '', statusLabels[pin.status || 'new'] || pin.status].filter(Boolean).join(' · ');
      box.appendChild(text);
      box.appendChild(meta);
      var id = encodeURIComponent(String(pin.id));
      if (team && (pin.status || 'new') === 'new') {
        box.appendChild(button('Принять', function () { return api('POST', '/api/pins/' + id + '/moderate', { status: 'accepted' }); }));
        box.appendChild(button('Отклонить', function () { return api('POST', '/api/pins/' + id + '/moderate', { status: 'rejected' }); }));
      }
      if (pin.own) box.appendChild(button('Удалить', function () { return api('DELETE', '/api/pins/' + id); }));
      list.appendChild(box);
    });
    if (!state.pins.length) list.textContent = 'Заметок нет';
  }

  function load() {
    return api('GET', '/api/state').then(function (next) {
      state = next;
      document.getElementById('title').textContent = (state.mockup.title || 'Прототип') + ' · v' + state.mockup.version;
      document.getElementById('status').textContent = state.mockup.status_label;
      document.getElementById('presentBox').hidden = state.role === 'client';
      // The frame's key opens the prototype's page only; the viewer's own key stays here.
      if (!frame.getAttribute('src')) frame.setAttribute('src', state.html_url + '?key=' + encodeURIComponent(state.frame_key));
      renderPins();
      showError('');
    }, showError);
  }

  document.getElementById('picking').onchange = function (event) { toFrame({ type: 'trelk-mode', picking: event.target.checked }); };
  document.getElementById('noteCancel').onclick = function () { pending = null; document.getElementById('compose').hidden = true; };
  document.getElementById('noteSave').onclick = function () {
    var text = document.getElementById('noteText').value.trim();
    if (!pending || !text) return;
    var note = { text: text, screen: pending.screen, target: pending.target, kind: 'element', x: pending.x, y: pending.y };
    api('POST', '/api/pins', note).then(function () {
      pending = null;
      document.getElementById('noteText').value = '';
      document.getElementById('compose').hidden = true;
    }, showError);
  };

  window.addEventListener('message', function (event) {
    if (event.source !== frame.contentWindow) return;
    var message = event.data || {};
    var presenting = document.getElementById('presenting').checked;
    if (message.type === 'trelk-pick') {
      pending = { screen: String(message.screen || ''), target: String(message.target || ''), x: +message.x || 0, y: +message.y || 0 };
      document.getElementById('composeTarget').textContent = pending.target || pending.screen;
      document.getElementById('compose').hidden = false;
      document.getElementById('noteText').focus();
    } else if (message.type === 'trelk-screen') {
      screen = String(message.screen || '');
      if (presenting) api('POST', '/api/present', { screen: screen, mode: 'follow' }).catch(showError);
    } else if (message.type === 'trelk-pointer' && presenting) {
      var now = Date.now();
      if (now - lastPointer < 100) return;
      lastPointer = now;
      api('POST', '/api/pointer', { x: +message.x || 0, y: +message.y || 0, screen: screen }).catch(showError);
    } else if (message.type === 'trelk-manifest' && message.manifest && typeof message.manifest === 'object') {
      api('PATCH', '/api/manifest', message.manifest).catch(showError);
    }
  });

  var events = new EventSource('/api/events?key=' + encodeURIComponent(key));
  events.onmessage = function (event) {
    var data;
    try { data = JSON.parse(event.data); } catch (e) { return; }
    if (data.type === 'pins') {
      load();
    } else if (data.type === 'present') {
      if (!document.getElementById('presenting').checked) toFrame({ type: 'trelk-show', screen: data.screen, mode: data.mode });
    } else if (data.type === 'pointer') {
      pointer.style.display = 'block';
      pointer.style.left = (data.x * 100) + '%';
      pointer.style.top = (data.y * 100) + '%';
    }
  };

  load();
})();
