// The Vexa extension: starts vexa-lsp for .vxb files and runs
// `vexa-debug --dap` as the debug adapter of "vexa" launch configurations.
"use strict";
const fs = require("fs");
const path = require("path");
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

// A tool of the Vexa folder the settings name (bin/ of a release, tools/ of
// the source tree), run by the configured Python; else the tool on the PATH.
function tool(name) {
  const config = vscode.workspace.getConfiguration("vexa");
  const home = config.get("home");
  const python = config.get("python") || "python3";
  if (home) {
    for (const folder of ["bin", "tools"]) {
      const candidate = path.join(home, folder, name);
      if (fs.existsSync(candidate)) {
        return { command: python, args: [candidate] };
      }
    }
  }
  return { command: name, args: [] };
}

class DebugAdapterFactory {
  createDebugAdapterDescriptor() {
    const t = tool("vexa-debug");
    return new vscode.DebugAdapterExecutable(t.command, t.args.concat(["--dap"]));
  }
}

function activate(context) {
  const server = tool("vexa-lsp");
  client = new LanguageClient(
    "vexa",
    "Vexa language server",
    { command: server.command, args: server.args },
    {
      documentSelector: [{ scheme: "file", language: "vexa" }],
      synchronize: {
        fileEvents: vscode.workspace.createFileSystemWatcher("**/{*.vxb,vexa-project.json}"),
      },
    }
  );
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory("vexa", new DebugAdapterFactory())
  );
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
