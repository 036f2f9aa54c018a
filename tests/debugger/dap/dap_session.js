// One debug session of the names program through `vexa-debug --dap`,
// driven by the Debug Adapter Protocol's own test client: launch with a
// line breakpoint, a function breakpoint and exception breakpoints; stack,
// scopes, variables (objects and arrays expanded), evaluate, setVariable;
// continue, next, step in, step out, pause; the program's output and exit
// code.
'use strict';
const assert = require('assert');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const tool = process.env.VEXA_DAP_TOOL;
const program = process.env.VEXA_DAP_PROGRAM;
const port = Number(process.env.VEXA_DAP_PORT);
const sources = process.env.VEXA_DAP_SOURCES;
const mainPath = path.join(sources, 'main.vxb');
const calcPath = path.join(sources, 'calc.vxb');
const LONG = 60000;

async function variablesOf(dc, reference) {
  const r = await dc.variablesRequest({ variablesReference: reference });
  const byName = {};
  for (const v of r.body.variables) byName[v.name] = v;
  return byName;
}

async function topFrame(dc) {
  const st = await dc.stackTraceRequest({ threadId: 1 });
  return st.body.stackFrames;
}

async function stoppedBy(dc, reason, action) {
  const stopped = dc.waitForEvent('stopped', LONG);
  await action();
  const e = await stopped;
  assert.strictEqual(e.body.reason, reason, 'stop reason');
  return e;
}

async function run() {
  const dc = new DebugClient(tool, '--dap', 'vexa');
  dc.defaultTimeout = LONG;
  await dc.start();
  let output = '';
  dc.on('output', (e) => { output += e.body.output; });
  const exited = dc.waitForEvent('exited', 4 * LONG);
  const terminated = dc.waitForEvent('terminated', 4 * LONG);
  try {
    // Launch: breakpoints are set in the program's first break.
    const first = dc.waitForEvent('stopped', LONG);
    await Promise.all([
      dc.waitForEvent('initialized', LONG).then(async () => {
        const lines = await dc.setBreakpointsRequest({ source: { path: calcPath }, breakpoints: [{ line: 14 }, { line: 2 }] });
        assert.deepStrictEqual(lines.body.breakpoints.map((b) => [b.verified, b.line]), [[true, 14], [true, 6]]);
        const fns = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'Work' }, { name: 'NoSuchRoutine' }] });
        assert.deepStrictEqual(fns.body.breakpoints.map((b) => b.verified), [true, false]);
        await dc.setExceptionBreakpointsRequest({ filters: ['raised'] });
        await dc.configurationDoneRequest();
      }),
      dc.launch({ program, port, wine: process.env.VEXA_WINE, sourceDirs: [sources] }),
    ]);
    let e = await first;
    assert.strictEqual(e.body.reason, 'breakpoint');
    const threads = await dc.threadsRequest();
    assert.strictEqual(threads.body.threads.length, 1);

    // In Work (by name): the ByRef parameter, a module variable, set both.
    let frames = await topFrame(dc);
    assert.strictEqual(frames[0].name, 'Work');
    assert.strictEqual(frames[0].source.path, mainPath);
    assert.strictEqual(frames[1].name, 'Main');
    let scopes = await dc.scopesRequest({ frameId: frames[0].id });
    const locals = await variablesOf(dc, scopes.body.scopes[0].variablesReference);
    assert.strictEqual(locals.n.value, '0');
    assert.strictEqual(locals.n.type, 'Integer');
    const set = await dc.setVariableRequest({ variablesReference: scopes.body.scopes[0].variablesReference, name: 'n', value: '40' });
    assert.strictEqual(set.body.value, '40');
    const module = await variablesOf(dc, scopes.body.scopes[1].variablesReference);
    assert.strictEqual(module.holdOn.value, 'False');
    await dc.setVariableRequest({ variablesReference: scopes.body.scopes[1].variablesReference, name: 'holdOn', value: 'True' });
    const ev = await dc.evaluateRequest({ expression: 'counter', frameId: frames[0].id });
    assert.strictEqual(ev.body.result, '0');

    // Main's objects and arrays, expandable.
    scopes = await dc.scopesRequest({ frameId: frames[1].id });
    const mainVars = await variablesOf(dc, scopes.body.scopes[0].variablesReference);
    assert.strictEqual(mainVars.total.value, '40');
    assert.strictEqual(mainVars.greeting.value, '"Grüße"');
    assert.ok(mainVars.acct.variablesReference > 0, 'acct expands');
    const fields = await variablesOf(dc, mainVars.acct.variablesReference);
    assert.strictEqual(fields.Balance.value, '5');
    assert.strictEqual(fields.Owner.value, '"Ada"');
    assert.strictEqual(fields.Rate.value, '2.5');
    const items = await variablesOf(dc, mainVars.nums.variablesReference);
    assert.strictEqual(items['(2)'].value, '7');
    const acct = await dc.evaluateRequest({ expression: 'acct.Owner', frameId: frames[1].id });
    assert.strictEqual(acct.body.result, '"Ada"');

    // The line breakpoint that moved to line 6 (Calc.Add), then line 14 in
    // the deepest call of a recursion.
    await stoppedBy(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 }));
    frames = await topFrame(dc);
    assert.deepStrictEqual([frames[0].name, frames[0].source.path, frames[0].line], ['Calc.Add', calcPath, 6]);
    await stoppedBy(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 }));
    frames = await topFrame(dc);
    assert.deepStrictEqual(frames.slice(0, 4).map((f) => [f.name, f.line]),
      [['Calc.Fact', 14], ['Calc.Fact', 16], ['Calc.Fact', 16], ['Calc.Fact', 16]]);
    scopes = await dc.scopesRequest({ frameId: frames[2].id });
    const depth2 = await variablesOf(dc, scopes.body.scopes[0].variablesReference);
    assert.deepStrictEqual([depth2.n.value, depth2.here.value], ['3', '30']);
    await dc.setBreakpointsRequest({ source: { path: calcPath }, breakpoints: [] });

    // The three steps: out of the recursion to Main, over a statement of
    // Main, into Calc.Pick.
    await stoppedBy(dc, 'step', () => dc.stepOutRequest({ threadId: 1 }));
    frames = await topFrame(dc);
    assert.deepStrictEqual([frames[0].name, frames[0].line, frames.length], ['Main', 22, 1]);
    await stoppedBy(dc, 'step', () => dc.nextRequest({ threadId: 1 }));
    frames = await topFrame(dc);
    assert.deepStrictEqual([frames[0].name, frames[0].line], ['Main', 23]);
    await stoppedBy(dc, 'step', () => dc.stepInRequest({ threadId: 1 }));
    frames = await topFrame(dc);
    assert.deepStrictEqual([frames[0].name, frames[1].name], ['Calc.Pick', 'Main']);

    // The exception, where it is raised.
    e = await stoppedBy(dc, 'exception', () => dc.continueRequest({ threadId: 1 }));
    assert.ok(/OutOfBoundsException/.test(e.body.description), 'the exception is named');
    frames = await topFrame(dc);
    assert.deepStrictEqual([frames[0].name, frames[0].source.path, frames[0].line], ['Calc.Pick', calcPath, 20]);

    // A busy program, paused, told to stop spinning, and let go to its end.
    await dc.continueRequest({ threadId: 1 });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await stoppedBy(dc, 'pause', () => dc.pauseRequest({ threadId: 1 }));
    await dc.evaluateRequest({ expression: 'holdOn', frameId: (await topFrame(dc))[0].id });
    scopes = await dc.scopesRequest({ frameId: (await topFrame(dc))[0].id });
    await dc.setVariableRequest({ variablesReference: scopes.body.scopes[1].variablesReference, name: 'holdOn', value: 'False' });
    await dc.continueRequest({ threadId: 1 });
    const code = await exited;
    await terminated;
    assert.strictEqual(code.body.exitCode, 0);
    assert.ok(output.includes('total 46 balance 5 counter 1'), 'the program\'s output: ' + JSON.stringify(output));
    await dc.disconnectRequest({});
  } finally {
    // The adapter has ended after the disconnect; a second disconnect
    // (DebugClient.stop) would wait for an answer that never comes.
    dc.stopAdapter();
  }
}

// Written synchronously: process.exit does not wait for buffered output.
const fs = require('fs');
run().then(() => { fs.writeSync(1, 'ok\n'); process.exit(0); },
  (err) => { fs.writeSync(1, 'FAIL: ' + (err && err.stack || err) + '\n'); process.exit(1); });
