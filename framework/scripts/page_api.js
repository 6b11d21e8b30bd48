(function () {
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
