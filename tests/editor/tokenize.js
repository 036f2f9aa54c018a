// Tokenises documents with the extension's TextMate grammar through
// vscode-textmate and vscode-oniguruma, the engine editors use.
// stdin: {"grammar": PATH, "docs": [{"name": N, "text": T}]}
// stdout: {N: [[[start, end, [scopes...]], ...] per line]}
"use strict";
const fs = require("fs");
const vsctm = require("vscode-textmate");
const oniguruma = require("vscode-oniguruma");

async function main() {
  const input = JSON.parse(fs.readFileSync(0, "utf8"));
  const wasm = fs.readFileSync(require.resolve("vscode-oniguruma/release/onig.wasm")).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) => {
      if (scopeName !== "source.vexa") return null;
      return vsctm.parseRawGrammar(fs.readFileSync(input.grammar, "utf8"), input.grammar);
    },
  });
  const grammar = await registry.loadGrammar("source.vexa");
  const out = {};
  for (const doc of input.docs) {
    let state = vsctm.INITIAL;
    const lines = [];
    for (const line of doc.text.split(/\r\n|\r|\n/)) {
      const r = grammar.tokenizeLine(line, state);
      lines.push(r.tokens.map((t) => [t.startIndex, Math.min(t.endIndex, line.length), t.scopes]));
      state = r.ruleStack;
    }
    out[doc.name] = lines;
  }
  process.stdout.write(JSON.stringify(out));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
