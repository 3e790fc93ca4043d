// gatesim-view's page in Debian's headless Chromium, driven by puppeteer-core, opened from file://:
// every value it shows held against gatesim's, and no request leaving the page.
//
// node browser_test.js CHROMIUM GATESIM_VIEW GATESIM GATESIM_CHECK REPO
// Exits 77 when Chromium is not installed.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

const [chromium, gatesimView, gatesim, gatesimCheck, repo] = process.argv.slice(2);
if (!fs.existsSync(chromium)) {
  console.log(`skipped: ${chromium} is not installed`);
  process.exit(77);
}
const puppeteer = require('puppeteer-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'gatesim-view-test-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

function copyExample(...names) {
  for (const name of names) fs.copyFileSync(path.join(repo, 'examples', name), path.join(work, name));
}

function makePage(net, ...more) {
  const done = spawnSync(gatesimView, [net, ...more], { cwd: work });
  return { status: done.status, stderr: done.stderr.toString(), page: path.join(work, path.basename(net) + '.html') };
}

// gatesim's value of every wire for one vector line: the VCD of --vcd-wires, by scope and name.
function gatesimWires(net, line) {
  const vectors = path.join(work, 'one.in');
  fs.writeFileSync(vectors, line + '\n');
  const vcd = path.join(work, 'one.vcd');
  const result = execFileSync(gatesim, ['-q', net, vectors, '--vcd', vcd, '--vcd-wires'], { cwd: work }).toString();
  const scopes = [];
  const byId = new Map();
  const values = new Map();  // "scope/name" -> 0, 1 or 2
  let inDump = false;
  for (const text of fs.readFileSync(vcd, 'utf8').split('\n')) {
    const words = text.trim().split(/\s+/);
    if (words[0] === '$scope') scopes.push(words[2]);
    else if (words[0] === '$upscope') scopes.pop();
    else if (words[0] === '$var') byId.set(words[3], scopes.slice(1).concat(words[4]).join('/'));
    else if (words[0] === '$dumpvars') inDump = true;
    else if (inDump && words[0] === '$end') break;
    else if (inDump && text.length > 1) {
      const v = text[0];
      values.set(byId.get(text.slice(1)), v === 'x' ? 2 : Number(v));
    }
  }
  return { result: result.replace(/\n$/, ''), values };
}

let browser;
const requests = [];

test.before(async () => {
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
});
test.after(async () => { if (browser) await browser.close(); });

async function open(file) {
  const page = await browser.newPage();
  const url = 'file://' + file;
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  // Every request but the page's own document is one that left it.
  page.on('request', (request) => { if (request.url() !== url) requests.push(request.url()); });
  await page.goto(url);
  await page.evaluate(() => window.gatesimView.ready);
  assert.deepStrictEqual(errors, []);
  return page;
}

// The wire values the page shows on the drawn wires of net number net, by name.
async function shownWires(page, net) {
  return page.$$eval(`[data-wire][data-net="${net}"]`, (paths) =>
    paths.map((p) => [p.getAttribute('data-wire'), Number(p.getAttribute('data-value'))]));
}

async function inputLine(page) {
  const values = await page.$$eval('[data-input]', (nodes) => nodes.map((n) => Number(n.getAttribute('data-value'))));
  const known = values.indexOf(2) < 0 ? values : values.slice(0, values.indexOf(2));
  if (values.slice(known.length).some((v) => v !== 2)) return null;  // no vector line gives it
  return known.join('');
}

test('full adder: clicks on inputs give gatesim\'s result line and wire values', async () => {
  copyExample('fa.txt', 'fa.txt.in', 'ha.txt');
  const made = makePage('fa.txt');
  assert.strictEqual(made.status, 0, made.stderr);
  const page = await open(made.page);
  const expected = execFileSync(gatesim, ['-q', 'fa.txt', 'fa.txt.in'], { cwd: work }).toString();
  assert.strictEqual(await page.evaluate(() => window.gatesimView.vectorResults()), expected);

  let compared = 0;
  for (const name of ['cin', 'cin', 'y', 'y', 'y', 'x', 'cin', 'x', 'x']) {
    await page.click(`[data-input="${name}"]`);
    const line = await inputLine(page);
    if (line === null) continue;
    const wires = gatesimWires('fa.txt', line);
    assert.strictEqual(await page.evaluate(() => window.gatesimView.resultLine()), wires.result, `line '${line}'`);
    const shown = await shownWires(page, 0);
    assert.ok(shown.length >= 8);
    for (const [wire, value] of shown) assert.strictEqual(value, wires.values.get(wire), `wire ${wire}, line '${line}'`);
    for (const wire of ['x', 'y', 'cin', 's1', 'c1', 'c2', 'sum', 'cout'])
      assert.strictEqual(await page.evaluate((w) => window.gatesimView.wireValue(w), wire), wires.values.get(wire));
    compared++;
  }
  assert.ok(compared >= 8, `${compared} lines compared`);

  // The first half adder opened in place: its own gates and wires with its own values.
  await page.evaluate(() => window.gatesimView.setVector('110'));
  const wires = gatesimWires('fa.txt', '110');
  await page.click('[data-net="0"][data-gate="0"]');
  await page.waitForSelector('[data-wire][data-net="1"]');
  const inner = await shownWires(page, 1);
  assert.ok(inner.length >= 4);
  for (const [wire, value] of inner) assert.strictEqual(value, wires.values.get('ha_0/' + wire), `ha_0/${wire}`);
  assert.ok(await page.$('[data-net="1"][data-gate="0"]'), 'the xor gate of the half adder is drawn');
  await page.close();
});

test('passes: the count of gatesim-check --explain, and the values before the first pass', async () => {
  copyExample('passes.txt', 'passes.txt.in');
  const made = makePage('passes.txt');
  assert.strictEqual(made.status, 0, made.stderr);
  const page = await open(made.page);
  for (const line of ['000', '111', '110']) {
    await page.evaluate((l) => window.gatesimView.setVector(l), line);
    const explain = execFileSync(gatesimCheck, ['--explain', line, 'passes.txt'], { cwd: work }).toString();
    const passes = Number(/passes: (\d+)/.exec(explain)[1]);
    assert.strictEqual(await page.evaluate(() => window.gatesimView.passes()), passes);
    const first = await page.evaluate(() => window.gatesimView.step(0));
    assert.deepStrictEqual(first.acted, []);
    const before = await shownWires(page, 0);
    for (const [wire, value] of before) if (!['a', 'b', 'c'].includes(wire)) assert.strictEqual(value, 2, wire);
    // Against the flow, each pass settles one more gate: the last one listed acts in the first pass.
    assert.deepStrictEqual((await page.evaluate(() => window.gatesimView.step(1))).acted.slice(-1), [2]);
    assert.ok(await page.$('.gate.acted[data-gate="2"]'));
    await page.evaluate((k) => window.gatesimView.step(k), passes);
    const after = await shownWires(page, 0);
    const wires = gatesimWires('passes.txt', line);
    for (const [wire, value] of after) assert.strictEqual(value, wires.values.get(wire), wire);
  }
  await page.close();
});

test('a finding is shown at its line, and a missing sub-network still gives a page', async () => {
  for (const name of ['mux_comment_among_inputs.txt', 'mux_comment_among_inputs.txt.in'])
    fs.copyFileSync(path.join(repo, 'tests', 'fixtures', 'hints', name), path.join(work, name));
  const made = makePage('mux_comment_among_inputs.txt');
  assert.strictEqual(made.status, 0, made.stderr);
  const page = await open(made.page);
  const notes = await page.$$eval('.src-line.finding', (rows) => rows.map((r) => Number(r.getAttribute('data-line'))));
  assert.ok(notes.includes(3) && notes.includes(25), `finding lines ${notes}`);
  assert.ok(await page.$('.src-line.ignored[data-line="1"]'), 'the first line is shown as never examined');
  await page.close();

  fs.copyFileSync(path.join(repo, 'tests', 'fixtures', 'subnet_missing.txt'), path.join(work, 'subnet_missing.txt'));
  const broken = makePage('subnet_missing.txt');
  assert.strictEqual(broken.status, 1);
  assert.match(broken.stderr, /nothere\.txt/);
  const brokenPage = await open(broken.page);
  assert.match(await brokenPage.$eval('#status', (s) => s.textContent), /nothere\.txt/);
  assert.ok(await brokenPage.$('.src-line.error[data-line="3"]'), 'the gate line of the missing file is marked');
  await brokenPage.close();
});

test('stepping inside open sub-networks: their own wires and the gates that acted, pass by pass', async () => {
  copyExample('ha.txt');
  // The full adder written against the flow: the second half adder reads s1 before the first
  // drives it, so it settles only in the second pass.
  fs.writeFileSync(path.join(work, 'back.txt'), ['<net>', "<input id='x'>", "<input id='y'>", "<input id='cin'>",
    "<gate type='or'>", "<input id='c1'>", "<input id='c2'>", "<output id='cout'>", '</gate>',
    "<gate type='ha.txt'>", "<input id='s1'>", "<input id='cin'>", "<output id='sum'>", "<output id='c2'>", '</gate>',
    "<gate type='ha.txt'>", "<input id='x'>", "<input id='y'>", "<output id='s1'>", "<output id='c1'>", '</gate>',
    "<output id='sum'>", "<output id='cout'>", '</net>', ''].join('\n'));
  const made = makePage('back.txt');
  assert.strictEqual(made.status, 0, made.stderr);
  const page = await open(made.page);
  await page.evaluate(() => window.gatesimView.setVector('111'));
  await page.evaluate(() => window.gatesimView.setVector('101'));
  await page.evaluate(() => window.gatesimView.openSubnet(1));
  await page.evaluate(() => window.gatesimView.openSubnet(2));
  await page.waitForSelector('[data-wire][data-net="2"]');
  const wires = gatesimWires('back.txt', '101');
  const passes = await page.evaluate(() => window.gatesimView.passes());
  assert.strictEqual(passes, 3);
  const inner = async (net) => Object.fromEntries(await shownWires(page, net));
  const final = (scope) => Object.fromEntries(['a', 'b', 's', 'c'].map((w) => [w, wires.values.get(scope + '/' + w)]));

  // The gates outlined as acting, by net, as drawn.
  const outlined = async () => {
    const gates = await page.$$eval('.gate.acted', (nodes) => nodes.map((n) => [n.getAttribute('data-net'), Number(n.getAttribute('data-gate'))]));
    const byNet = { 0: [], 1: [], 2: [] };
    for (const [net, gate] of gates) byNet[net].push(gate);
    for (const net in byNet) byNet[net].sort((a, b) => a - b);
    return byNet;
  };
  // Worked out by hand: the or gate (0) waits for c2 until pass 3, the first half adder (1) for s1
  // until pass 2; inside a half adder that acts, its xor (0) and its and (1) act.
  const expectedActed = [
    { 0: [], 1: [], 2: [] },
    { 0: [2], 1: [], 2: [0, 1] },
    { 0: [1, 2], 1: [0, 1], 2: [0, 1] },
    { 0: [0, 1, 2], 1: [0, 1], 2: [0, 1] },
  ];

  // Before the first pass nothing inside is settled.
  const first = await page.evaluate(() => window.gatesimView.step(0));
  assert.deepStrictEqual(first.nestedActed, { 1: [], 2: [] });
  assert.deepStrictEqual(await outlined(), expectedActed[0]);
  for (const net of [1, 2]) for (const [wire, value] of Object.entries(await inner(net))) assert.strictEqual(value, 2, `${net}/${wire}`);
  // After the first: the half adder of x and y as it ends; the other, waiting for s1, not yet
  // evaluated (not what the settling of the vector before left in it).
  const after1 = await page.evaluate(() => window.gatesimView.step(1));
  assert.deepStrictEqual(await inner(2), final('ha_2'));
  assert.deepStrictEqual(await inner(1), { a: 2, b: 2, s: 2, c: 2 });
  assert.deepStrictEqual({ 0: after1.acted, ...after1.nestedActed }, expectedActed[1]);
  assert.deepStrictEqual(await outlined(), expectedActed[1]);
  // From the second on, both as gatesim leaves them.
  for (const k of [2, 3]) {
    const told = await page.evaluate((p) => window.gatesimView.step(p), k);
    assert.deepStrictEqual(await inner(1), final('ha_1'), `pass ${k}`);
    assert.deepStrictEqual(await inner(2), final('ha_2'), `pass ${k}`);
    assert.deepStrictEqual({ 0: told.acted, ...told.nestedActed }, expectedActed[k], `pass ${k}`);
    assert.deepStrictEqual(await outlined(), expectedActed[k], `pass ${k}`);
  }
  await page.close();
});

test('a name that looks like markup stays text', async () => {
  const name = '<img src=x onerror=alert(1)>';
  fs.writeFileSync(path.join(work, 'inject.txt'),
    `<net>\n<input id='${name}'>\n<gate type='not'>\n<input id='${name}'>\n<output id='y'>\n</gate>\n<output id='y'>\n</net>\n`);
  const made = makePage('inject.txt');
  assert.strictEqual(made.status, 0, made.stderr);
  const page = await open(made.page);
  let dialogs = 0;
  page.on('dialog', async (dialog) => { dialogs++; await dialog.dismiss(); });
  assert.strictEqual(await page.$$eval('img', (images) => images.length), 0);
  const label = await page.$eval('[data-input]', (n) => [n.getAttribute('data-input'), n.textContent]);
  assert.strictEqual(label[0], name);
  assert.ok(label[1].includes(name));
  assert.ok((await page.$eval('#source', (s) => s.textContent)).includes(name));
  await page.click('[data-input]');
  assert.strictEqual(await page.evaluate(() => window.gatesimView.resultLine()), '0');
  assert.strictEqual(dialogs, 0);
  await page.close();
});

test('why an output is 2: gatesim-check --explain\'s chain, marked on the schematic', async () => {
  copyExample('mux.txt', 'mux.txt.in');
  const page = await open(makePage('mux.txt').page);
  await page.evaluate(() => window.gatesimView.setVector('10'));
  await page.click('[data-output="y"]');
  await page.waitForSelector('#why .step');
  const shown = await page.$$eval('#why .header, #why .step', (rows) => rows.map((r) => r.textContent));
  const explain = execFileSync(gatesimCheck, ['--explain', '10', 'mux.txt'], { cwd: work }).toString();
  const expected = explain.split('\n').slice(explain.split('\n').indexOf('y is 2 because:')).filter((l) => l !== '')
    .map((l) => l.replace(/^  /, ''));
  assert.deepStrictEqual(shown, expected);
  // The or, both ands and the not gate; sel, nsel, pa, pb and y.
  assert.strictEqual((await page.$$('.gate.why')).length, 4);
  const wires = new Set(await page.$$eval('.wire.why', (paths) => paths.map((p) => p.getAttribute('data-wire'))));
  assert.deepStrictEqual([...wires].sort(), ['nsel', 'pa', 'pb', 'sel', 'y']);
  await page.close();
});

test('why an output is 2 in a net whose wires keep their values: from what the vectors before left', async () => {
  // held_toggle.txt ends without </net>; each vector flips which of cq and dq it leaves unknown.
  // A fresh settling of the line leaves cq unknown; the second line of the run, dq.
  const fixtures = path.join(repo, 'tools', 'tests', 'fixtures', 'check', 'explain');
  for (const name of ['held.txt', 'held.txt.in', 'held_toggle.txt', 'held_unknown.txt'])
    fs.copyFileSync(path.join(fixtures, name), path.join(work, name));
  const made = makePage('held.txt');
  assert.strictEqual(made.status, 0, made.stderr);
  const page = await open(made.page);
  const fresh = execFileSync(gatesimCheck, ['--explain', '1', 'held.txt'], { cwd: work }).toString();
  const chainOf = (text) => text.split('\n').slice(text.split('\n').indexOf('y is 2 because:')).filter((l) => l !== '')
    .map((l) => l.replace(/^  /, ''));
  const shownChain = async (row) => {
    await page.click('aside nav button[data-tab="vectors"]');
    await page.click(`#vector-table tr[data-row="${row}"]`);
    await page.waitForSelector(`#vector-table tr.current[data-row="${row}"]`);
    // Setting a row empties the why panel; the click on y fills it again.
    assert.strictEqual(await page.$('#why .step'), null);
    await page.click('[data-output="y"]');
    await page.waitForSelector('#why .step');
    return page.$$eval('#why .header, #why .step', (rows) => rows.map((r) => r.textContent));
  };
  assert.deepStrictEqual(await shownChain(1), chainOf(fresh));
  assert.deepStrictEqual(await shownChain(2), [
    'y is 2 because:',
    "held.txt:8:1: the or gate driving 'y' never acted: its input 'dq' stayed unknown",
    "held.txt:3:1: the held_toggle.txt gate driving 'dq' acted, but its sub-network left output 2 'd' unknown",
    "held_toggle.txt:23:1: the held_unknown.txt gate driving 'd' acted, but its sub-network left output 1 'o' unknown",
    "held_unknown.txt:3:1: the or gate driving 'o' never acted: its input 'w' stayed unknown",
    "held_unknown.txt:5:12: 'w' is driven by no gate and is no primary input",
  ]);
  const marked = new Set(await page.$$eval('.wire.why[data-net="0"]', (paths) => paths.map((p) => p.getAttribute('data-wire'))));
  assert.deepStrictEqual([...marked].sort(), ['dq', 'y']);
  assert.deepStrictEqual([await page.evaluate(() => window.gatesimView.wireValue('cq')), await page.evaluate(() => window.gatesimView.wireValue('dq'))], [0, 2]);
  await page.close();
});

test('files opened from the disk replace the page\'s net', async () => {
  copyExample('fa.txt', 'fa.txt.in', 'ha.txt', 'mux.txt', 'mux.txt.in');
  const page = await open(makePage('fa.txt').page);
  const input = await page.$('#open-files');
  await input.uploadFile(path.join(work, 'ha.txt'), path.join(work, 'mux.txt'), path.join(work, 'mux.txt.in'));
  await page.waitForSelector('[data-input="sel"]');
  const expected = execFileSync(gatesim, ['-q', 'mux.txt', 'mux.txt.in'], { cwd: work }).toString();
  assert.strictEqual(await page.evaluate(() => window.gatesimView.vectorResults()), expected);
  assert.strictEqual(await page.evaluate(() => window.gatesimView.setVector('011')), '1');
  await page.close();
});

test('a folder opened from the disk: its files by their paths below it, sub-network files in folders of their own', async () => {
  const course = path.join(work, 'course');
  fs.mkdirSync(path.join(course, 'lib'), { recursive: true });
  fs.writeFileSync(path.join(course, 'adder.txt'),
    fs.readFileSync(path.join(repo, 'examples', 'fa.txt'), 'utf8').replaceAll("type='ha.txt'", "type='lib/ha.txt'"));
  fs.copyFileSync(path.join(repo, 'examples', 'ha.txt'), path.join(course, 'lib', 'ha.txt'));
  fs.copyFileSync(path.join(repo, 'examples', 'fa.txt.in'), path.join(course, 'adder.txt.in'));
  fs.copyFileSync(path.join(repo, 'tools', 'view', 'tests', 'fixtures', 'fa.test'), path.join(course, 'adder.test'));
  fs.writeFileSync(path.join(course, 'notes.md'), 'What the folder holds besides descriptions.\n');
  copyExample('mux.txt', 'mux.txt.in');
  const page = await open(makePage('mux.txt').page);
  await (await page.$('#open-folder')).uploadFile(course);
  await page.waitForSelector('[data-input="cin"]');
  const expected = execFileSync(gatesim, ['-q', 'adder.txt', 'adder.txt.in'], { cwd: course }).toString();
  assert.strictEqual(await page.evaluate(() => window.gatesimView.vectorResults()), expected);
  assert.ok((await page.$$eval('#source-file option', (o) => o.map((n) => n.value))).includes('lib/ha.txt'));
  const told = spawnSync(gatesim, ['-q', 'adder.txt', '--test', 'adder.test'], { cwd: course }).stdout.toString().split('\n');
  const results = await page.evaluate(() => window.gatesimView.tableResults());
  assert.deepStrictEqual(results.rows.filter((r) => r.failed).map((r) => r.message), told.slice(0, -2));
  await page.close();
});

// A chain of sub-network files, each one gate naming the next, the last a not gate.
function chain(name, levels) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder);
  for (let k = 0; k < levels; k++) {
    const gate = k < levels - 1 ? `c${k + 1}.txt` : 'not';
    fs.writeFileSync(path.join(folder, `c${k}.txt`),
      `<net>\n<input id='a'>\n<gate type='${gate}'>\n<input id='a'>\n<output id='y'>\n</gate>\n<output id='y'>\n</net>\n`);
  }
  fs.writeFileSync(path.join(folder, 'c0.txt.in'), '1\n0\n');
  const done = spawnSync(gatesimView, ['-o', folder + '.html', path.join(folder, 'c0.txt')]);
  assert.strictEqual(done.status, 0, done.stderr.toString());
  return folder;
}

test('sub-networks nested 1,500 deep load and run as in gatesim', async () => {
  const folder = chain('deep1500', 1500);
  const page = await open(folder + '.html');
  assert.strictEqual(await page.$eval('#status', (s) => s.textContent), '');
  const expected = execFileSync(gatesim, ['-q', 'c0.txt', 'c0.txt.in'], { cwd: folder }).toString();
  assert.strictEqual(await page.evaluate(() => window.gatesimView.vectorResults()), expected);
  assert.strictEqual(await page.evaluate(() => window.gatesimView.setVector('0')), '1');
  await page.close();
});

test('sub-networks nested deeper than the browser\'s stack: the page says so and still opens files', async () => {
  const page = await open(chain('deep5000', 5000) + '.html');
  assert.match(await page.$eval('#status', (s) => s.textContent), /nested too deeply/);
  copyExample('mux.txt', 'mux.txt.in');
  await (await page.$('#open-files')).uploadFile(path.join(work, 'mux.txt'), path.join(work, 'mux.txt.in'));
  await page.waitForSelector('[data-input="sel"]');
  assert.strictEqual(await page.evaluate(() => window.gatesimView.setVector('011')), '1');
  await page.close();
});

// The vector line of a row's inputs as gatesim's failure line tells them: "(inputs x=1 y=1 cin=2)".
function lineOfInputs(message) {
  const values = /\(inputs (.*)\)$/.exec(message)[1].split(' ').map((pair) => pair.split('=')[1]);
  const line = values.join('');
  return line.includes('2') ? line.slice(0, line.indexOf('2')) : line;
}

test('test tables: every row as gatesim --test finds it, failing rows in red, a click sets the row', async () => {
  copyExample('fa.txt', 'fa.txt.in', 'ha.txt');
  for (const name of ['fa.test', 'fa_bus.test'])
    fs.copyFileSync(path.join(repo, 'tools', 'view', 'tests', 'fixtures', name), path.join(work, name));
  // fa.test is found beside fa.txt by its name; fa_bus.test is given.
  for (const [table, more] of [['fa.test', []], ['fa_bus.test', ['--test', 'fa_bus.test']]]) {
    const made = makePage('fa.txt', ...more);
    assert.strictEqual(made.status, 0, made.stderr);
    const page = await open(made.page);
    const run = spawnSync(gatesim, ['-q', 'fa.txt', '--test', table], { cwd: work });
    assert.strictEqual(run.status, 3);
    const told = run.stdout.toString().split('\n').slice(0, -1);
    const summary = told.pop();
    const results = await page.evaluate(() => window.gatesimView.tableResults());
    assert.strictEqual(results.error, '');
    assert.deepStrictEqual(results.rows.filter((r) => r.failed).map((r) => r.message), told, table);
    assert.strictEqual(`${results.passed} passed, ${results.failed} failed`, summary);
    assert.ok(results.failed >= 2 && results.passed >= 5, summary);

    await page.click('nav button[data-tab="tests"]');
    await page.waitForSelector('#tab-tests:not([hidden]) #test-table tr.failed');
    assert.strictEqual(await page.$eval('#table-summary .table-counts', (n) => n.textContent), summary);
    assert.deepStrictEqual(await page.$$eval('#test-table tr.failure-line', (rows) => rows.map((r) => r.textContent)), told);
    const failedRows = await page.$$eval('#test-table tr.failed', (rows) => rows.map((r) => Number(r.getAttribute('data-row'))));
    assert.strictEqual(failedRows.length, results.failed);
    // Both values stand in a failing cell.
    assert.match(await page.$eval('#test-table tr.failed td.differs', (n) => n.textContent), /\(expected .+\)/);

    // A click on each failing row sets its inputs: the result line and the outputs are gatesim's.
    for (const r of failedRows) {
      await page.click(`#test-table tr[data-row="${r}"]`);
      await page.waitForSelector(`#test-table tr.current[data-row="${r}"]`);
      const line = lineOfInputs(results.rows[r - 1].message);
      const wires = gatesimWires('fa.txt', line);
      assert.strictEqual(await page.evaluate(() => window.gatesimView.resultLine()), wires.result, `row ${r}`);
      for (const name of ['sum', 'cout'])
        assert.strictEqual(await page.$eval(`[data-output="${name}"]`, (n) => Number(n.getAttribute('data-value'))),
          wires.values.get(name), `${name}, row ${r}`);
    }
    await page.close();
  }

  // A table picked with the files from the disk is played too.
  const page = await open(makePage('fa.txt').page);
  await (await page.$('#open-files')).uploadFile(path.join(work, 'fa.txt'), path.join(work, 'ha.txt'),
    path.join(work, 'fa_bus.test'));
  await page.waitForFunction(() => (document.querySelector('#table-summary .table-name') || {}).textContent === 'fa_bus.test');
  const told = spawnSync(gatesim, ['-q', 'fa.txt', '--test', 'fa_bus.test'], { cwd: work }).stdout.toString().split('\n');
  assert.strictEqual(await page.$eval('#table-summary .table-counts', (n) => n.textContent), told[told.length - 2]);
  await page.close();
});

test('the waveform pages through a long vector file, line by line as gatesim runs it', async () => {
  copyExample('fa.txt', 'ha.txt');
  const wave = path.join(work, 'wave');
  fs.mkdirSync(wave, { recursive: true });
  for (const name of ['fa.txt', 'ha.txt']) fs.copyFileSync(path.join(work, name), path.join(wave, name));
  // Short lines among them, whose last inputs are unknown; a seeded sequence, so that a failure repeats.
  let seed = 7;
  const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const lines = [];
  for (let k = 0; k < 450; k++) {
    const length = random(4) === 0 ? random(3) : 3;
    lines.push(Array.from({ length }, () => String(random(2))).join(''));
  }
  fs.writeFileSync(path.join(wave, 'fa.txt.in'), lines.join('\n') + '\n');
  const done = spawnSync(gatesimView, ['-o', path.join(wave, 'fa.html'), path.join(wave, 'fa.txt')]);
  assert.strictEqual(done.status, 0, done.stderr.toString());
  const results = execFileSync(gatesim, ['-q', 'fa.txt', 'fa.txt.in'], { cwd: wave }).toString().split('\n');
  const page = await open(path.join(wave, 'fa.html'));
  await page.click('nav button[data-tab="vectors"]');
  const strip = async () => page.$$eval('#waveform rect[data-line]', (rects) => rects.map((r) =>
    [Number(r.getAttribute('data-line')), Number(r.getAttribute('data-signal')), Number(r.getAttribute('data-value'))]));
  const expectedValue = (line, signal) => (signal < 3 ? (signal < lines[line - 1].length ? Number(lines[line - 1][signal]) : 2)
    : Number(results[line - 1][signal - 3]));
  const pages = [['1\u2013200', 1, 200], ['201\u2013400', 201, 400], ['401\u2013450', 401, 450]];
  for (const [k, [range, first, last]] of pages.entries()) {
    if (k > 0) await page.click('#wave-next');
    await page.waitForFunction((r) => document.getElementById('wave-range').textContent.includes(r), {}, range);
    assert.strictEqual(await page.$eval('#wave-range', (n) => n.textContent.trim()), `lines ${range} of 450`);
    const shown = await strip();
    assert.strictEqual(shown.length, (last - first + 1) * 5);
    for (const [line, signal, value] of shown) {
      assert.ok(line >= first && line <= last, `line ${line} on the page of ${range}`);
      assert.strictEqual(value, expectedValue(line, signal), `line ${line}, signal ${signal}`);
    }
  }
  assert.ok(await page.$eval('#wave-next', (b) => b.disabled));
  // A column of the strip sets its line.
  await page.click('#waveform rect[data-line="437"][data-signal="0"]');
  assert.strictEqual(await page.evaluate(() => window.gatesimView.resultLine()), results[436]);
  await page.click('#wave-back');
  await page.waitForFunction(() => document.getElementById('wave-range').textContent.includes('201\u2013400'));
  await page.close();
});

test('a description over 64 MiB opens as its outputs\' list and the cone picked, its source a window of lines', async () => {
  const big = path.join(work, 'big');
  fs.mkdirSync(big);
  // Few gates, but more bytes than the page takes whole: lines the loader skips, as a generated
  // file's bulk.
  const pad = '   a line that means nothing to the loader, standing for the bulk of a very large file ......\n';
  const padLines = Math.ceil(64 * 1024 * 1024 / pad.length) + 100;
  const head = "<net>\n<input id='a'>\n<input id='b'>\n<input id='c'>\n";
  const gates = "<gate type='and'>\n<input id='a'>\n<input id='b'>\n<output id='p'>\n</gate>\n" +
    "<gate type='xor'>\n<input id='p'>\n<input id='c'>\n<output id='y'>\n</gate>\n" +
    "<gate type='not'>\n<input id='c'>\n<output id='z'>\n</gate>\n<output id='y'>\n<output id='z'>\n</net>\n";
  const file = fs.openSync(path.join(big, 'big.txt'), 'w');
  fs.writeSync(file, head);
  const block = pad.repeat(10000);
  for (let k = 0; k < padLines; k += 10000) fs.writeSync(file, k + 10000 <= padLines ? block : pad.repeat(padLines - k));
  fs.writeSync(file, gates);
  fs.closeSync(file);
  assert.ok(fs.statSync(path.join(big, 'big.txt')).size > 64 * 1024 * 1024);
  const xorLine = 4 + padLines + 6;
  const done = spawnSync(gatesimView, ['-o', path.join(big, 'big.html'), path.join(big, 'big.txt')]);
  assert.strictEqual(done.status, 0, done.stderr.toString());
  const page = await open(path.join(big, 'big.html'));
  assert.ok(await page.evaluate(() => window.gatesimView.isLarge()));
  assert.match(await page.$eval('#cone-why', (n) => n.textContent), /description is large \(64\.\d MiB\)/);
  assert.strictEqual((await page.$$('[data-gate]')).length, 0);
  assert.ok((await page.$$('.src-line')).length <= 4000);
  assert.match(await page.$eval('#source-range', (n) => n.textContent), new RegExp(`lines 1\u20134000 of ${xorLine + 11}`));
  // The cone of y: the and and the xor, and the inputs they read.
  await page.select('#cone-output', '0');
  await page.waitForSelector('[data-output="y"]');
  assert.strictEqual((await page.$$('[data-gate]')).length, 2);
  assert.strictEqual(await page.$('[data-output="z"]'), null);
  await page.click('[data-input="a"]');
  await page.click('[data-input="b"]');
  const wires = gatesimWires(path.join(big, 'big.txt'), '110');
  assert.strictEqual(await page.evaluate(() => window.gatesimView.resultLine()), wires.result);
  // A gate's line far down the file comes into the window.
  await page.click('[data-gate="1"]');
  await page.waitForSelector(`.src-line.selected[data-line="${xorLine}"]`);
  await page.close();

  // A cone larger than the page draws is told, not drawn; a small one is drawn.
  const chain = ["<net>", "<input id='a'>"];
  for (let k = 0; k < 3000; k++) chain.push("<gate type='not'>", `<input id='${k ? 'w' + (k - 1) : 'a'}'>`, `<output id='w${k}'>`, '</gate>');
  chain.push("<gate type='not'>", "<input id='a'>", "<output id='short'>", '</gate>', "<output id='w2999'>", "<output id='short'>", '</net>');
  fs.writeFileSync(path.join(big, 'chain.txt'), chain.join('\n') + '\n');
  const chainDone = spawnSync(gatesimView, ['-o', path.join(big, 'chain.html'), path.join(big, 'chain.txt')]);
  assert.strictEqual(chainDone.status, 0, chainDone.stderr.toString());
  const chainPage = await open(path.join(big, 'chain.html'));
  assert.match(await chainPage.$eval('#cone-why', (n) => n.textContent), /net is large \(3001 gates\)/);
  await chainPage.select('#cone-output', '0');
  await chainPage.waitForFunction(() => document.getElementById('cone-note').textContent.includes('3000 gates'));
  assert.strictEqual((await chainPage.$$('[data-gate]')).length, 0);
  await chainPage.select('#cone-output', '1');
  await chainPage.waitForSelector('[data-output="short"]');
  assert.strictEqual(await chainPage.$eval('#cone-note', (n) => n.textContent), '');
  assert.strictEqual((await chainPage.$$('[data-gate]')).length, 1);
  await chainPage.close();
});

test('no request left any page', () => {
  assert.deepStrictEqual(requests, []);
});
