// Loads the extension's extension.js with the editor's API stood in for,
// activates it and prints what it would start: the language server's
// command and the debug adapter's.  argv: EXTENSION_DIR VEXA_HOME
"use strict";
const Module = require("module");
const path = require("path");
const [extDir, home] = process.argv.slice(2);
const seen = {};
const vscode = {
  workspace: {
    getConfiguration: () => ({ get: (k) => ({ home: home, python: "python3" })[k] }),
    createFileSystemWatcher: (glob) => ({ glob }),
  },
  debug: {
    registerDebugAdapterDescriptorFactory: (type, factory) => {
      seen.debugType = type;
      seen.factory = factory;
      return { dispose() {} };
    },
  },
  DebugAdapterExecutable: class {
    constructor(command, args) { this.command = command; this.args = args; }
  },
};
class LanguageClient {
  constructor(id, name, server, options) {
    seen.client = { id, server, selector: options.documentSelector, watch: options.synchronize.fileEvents.glob };
  }
  start() { seen.started = true; return Promise.resolve(); }
  stop() { return Promise.resolve(); }
}
const load = Module._load;
Module._load = function (request, parent, isMain) {
  if (request === "vscode") return vscode;
  if (request === "vscode-languageclient/node") return { LanguageClient };
  return load.apply(this, arguments);
};
const ext = require(path.join(extDir, "extension.js"));
const context = { subscriptions: [] };
Promise.resolve(ext.activate(context)).then(() => {
  const adapter = seen.factory.createDebugAdapterDescriptor({});
  console.log(JSON.stringify({ client: seen.client, started: seen.started, debugType: seen.debugType,
                               adapter: { command: adapter.command, args: adapter.args },
                               subscriptions: context.subscriptions.length }));
});
