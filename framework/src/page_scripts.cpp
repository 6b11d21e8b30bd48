// The page side of the command channel, and the texts that cross it.
//
// The framework's own script runs at document start in the top-level document only, before any of
// the page's scripts. It captures, while they are still the engine's own, every function it needs to
// send a call (the message handler's postMessage, bound; JSON.stringify only for values that are not
// its own), and keeps the per-run key in a closure. It never hands an object holding the key to a
// function the page could have replaced: the envelope is written by string concatenation, since
// JSON.stringify would call a page-defined toJSON on it. A frame the script is not injected into
// (a cross-origin iframe) has no key, and its messages are refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core.hpp"
#include "velko/framework/plugins.hpp"
#include "velko/platform/fatal.hpp"

namespace velko::framework::detail {

namespace {

constexpr std::string_view own_script_template = R"JS((function () {
'use strict';
if (Object.prototype.hasOwnProperty.call(window, '__VELKO_IPC__')) return;
var handlers = window.webkit && window.webkit.messageHandlers;
var channel = handlers && handlers.velko_ipc;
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
)JS";

constexpr std::string_view global_api_script_text = R"JS((function () {
'use strict';
var ipc = window.__VELKO_IPC__;
if (!ipc || Object.prototype.hasOwnProperty.call(window, '__VELKO_NATIVE__')) return;
var api = Object.freeze({
  core: Object.freeze({
    invoke: function invoke(cmd, args) { return ipc.invoke(cmd, args); }
  }),
  event: Object.freeze({
    listen: function listen(name, handler) { return ipc.listen(name, handler); },
    emit: function emit(name, payload) {
      return ipc.invoke('plugin:event|emit', {event: String(name), payload: payload === undefined ? null : payload});
    }
  })
});
Object.defineProperty(window, '__VELKO_NATIVE__', {value: api, enumerable: false, writable: false, configurable: false});
})();
)JS";

} // namespace

std::string json_text(const nlohmann::json& value) {
    // Text that is not valid UTF-8 is replaced rather than thrown about.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string framework_document_script(std::string_view key) {
    std::string out(own_script_template);
    out.replace(out.find("@KEY@"), 5, key);
    out.replace(out.find("@LONG@"), 6, std::to_string(long_text_length));
    return out;
}

std::string event_delivery_script(std::string_view document_token, std::string_view name,
                                  const std::vector<std::uint64_t>& handler_ids,
                                  std::string_view payload_text) {
    std::string ids = json_text(nlohmann::json(handler_ids));
    return "window.__VELKO_IPC__&&window.__VELKO_IPC__.deliver(" + json_text(std::string(document_token)) +
           "," + json_text(std::string(name)) + "," + ids + "," + std::string(payload_text) + ");";
}

std::string reply_envelope(const Result<nlohmann::json>& outcome) {
    nlohmann::json envelope = nlohmann::json::object();
    if (outcome)
        envelope["ok"] = *outcome;
    else
        envelope["err"] = outcome.error();
    return json_text(envelope);
}

std::string random_key() {
    unsigned char bytes[16];
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) platform::fatal("cannot open the kernel's random source");
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n <= 0) platform::fatal("cannot read the kernel's random source");
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string out;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

} // namespace velko::framework::detail

namespace velko::framework {

std::string_view global_page_api_script() { return detail::global_api_script_text; }

} // namespace velko::framework
