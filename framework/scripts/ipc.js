(function () {
'use strict';
if (Object.prototype.hasOwnProperty.call(window, '__VELKO_IPC__')) return;
var handlers = window.webkit && window.webkit.messageHandlers;
var channel = handlers && handlers.@HANDLER@;
if (!channel) return;
var KEY = '@KEY@';
var post = channel.postMessage.bind(channel);
var stringify = JSON.stringify, parse = JSON.parse;
var P = Promise, then = Function.prototype.call.bind(Promise.prototype.then);
var loc = window.location;
var isView = ArrayBuffer.isView, AB = ArrayBuffer, U8 = Uint8Array, btoa_ = window.btoa.bind(window);
var fromCharCode = String.fromCharCode, str = String, defineProperty = Object.defineProperty;
var freeze = Object.freeze, create = Object.create;
var wellFormed = String.prototype.isWellFormed && Function.prototype.call.bind(String.prototype.isWellFormed);
var LONG = @LONG@;
function randomHex() {
  var bytes = new U8(16), out = '';
  window.crypto.getRandomValues(bytes);
  for (var i = 0; i < bytes.length; i++) out += (bytes[i] + 256).toString(16).slice(1);
  return out;
}
var doc = randomHex();
// Stands in the arguments' text for a long string sent beside it; the page cannot know it, so cannot
// forge one.
var mark = randomHex();
var listeners = create(null);
var nextHandler = 1;

function rawBase64(value) {
  var view = value instanceof AB ? new U8(value) : new U8(value.buffer, value.byteOffset, value.byteLength);
  var binary = '';
  for (var j = 0; j < view.length; j++) binary += fromCharCode(view[j]);
  return btoa_(binary);
}

// Sets message[index] without the setters a page may have put on Array.prototype or Object.prototype.
function put(message, index, value) {
  var field = create(null);
  field.value = value;
  field.writable = field.enumerable = field.configurable = true;
  defineProperty(message, index, field);
}

function invoke(cmd, args) {
  var message = null, texts = 0, text;
  // A long string goes beside the call's text rather than through it, where JSON.stringify would
  // scan and copy it once more. Only a well-formed one: the engine's hand-over of a string to native
  // code stops at a lone surrogate, which JSON.stringify writes as an escape.
  function aside(key, value) {
    if (typeof value !== 'string' || value.length < LONG || !wellFormed || !wellFormed(value)) return value;
    if (!message) message = [];
    put(message, 1 + texts, value);
    return mark + ':' + texts++;
  }
  try {
    var envelope = '{"k":"' + KEY + '","d":"' + doc + '","u":' + stringify(str(loc.href)) + ',"c":' + stringify(str(cmd));
    var body;
    if (args instanceof AB || isView(args)) {
      envelope += ',"raw":true}';
      body = rawBase64(args);
    } else {
      var encoded = args === undefined || args === null ? '{}' : stringify(args, aside);
      envelope += (texts ? ',"x":"' + mark + '"' : '') + '}';
      body = encoded === undefined ? '{}' : encoded;
    }
    // Neither half holds a line break: JSON.stringify escapes them, base64 has none.
    text = envelope + '\n' + body;
    if (message) put(message, 0, text);
  } catch (e) {
    return P.reject(str(e && e.message || e));
  }
  return new P(function (resolve, reject) {
    then(post(message || text), function (reply) {
      var r;
      try { r = parse(reply); } catch (e) { reject('malformed reply'); return; }
      if (r && 'err' in r) reject(r.err); else resolve(r ? r.ok : null);
    }, function (e) { reject(str(e && e.message || e)); });
  });
}

function listen(name, handler) {
  if (typeof handler !== 'function') return P.reject('event.listen needs a handler function');
  var id = nextHandler++;
  listeners[id] = handler;
  return then(invoke('plugin:event|listen', {event: str(name), handler: id}), function () {
    return function unlisten() {
      delete listeners[id];
      return invoke('plugin:event|unlisten', {event: str(name), handler: id});
    };
  }, function (e) { delete listeners[id]; throw e; });
}

function deliver(token, name, ids, payload) {
  if (token !== doc) return;
  for (var j = 0; j < ids.length; j++) {
    var fn = listeners[ids[j]];
    if (fn) { try { fn({event: name, id: ids[j], payload: payload}); } catch (e) { setTimeout(function () { throw e; }); } }
  }
}

defineProperty(window, '__VELKO_IPC__', {
  value: freeze({invoke: invoke, listen: listen, deliver: deliver}),
  enumerable: false, writable: false, configurable: false
});
})();
