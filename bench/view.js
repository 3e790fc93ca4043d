// gatesim-view's page in headless Chromium: how long until it is drawn and settled, how long a
// click on an input takes to repaint, and the size of the page.
// node view.js CHROMIUM PAGE... (each PAGE a gatesim-view file; "#all" after it draws a large net whole)
'use strict';
const fs = require('fs');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

const [chromium, ...pages] = process.argv.slice(2);

(async () => {
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
  console.log('| page | bytes | gzip | gates drawn | drawn | opened to ready | click: work, to next frame (medians of 9) |');
  console.log('|---|---|---|---|---|---|---|');
  for (const target of pages) {
    const [file, hash] = target.split('#');
    const bytes = fs.readFileSync(file);
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    const started = Date.now();
    await page.goto('file://' + file + (hash ? '#' + hash : ''), { timeout: 300000 });
    let ready;
    try {
      await page.evaluate(() => window.gatesimView.ready);
      ready = Date.now() - started;
    } catch (error) {
      console.log(`| ${file.split('/').pop()} #${hash} | | | | not drawn: ${String(error.message).split('\n')[0]} | | |`);
      await page.close();
      continue;
    }
    let drawn = 'all';
    if (await page.evaluate(() => window.gatesimView.isLarge())) {
      // A large net opens as its outputs' list; the cone of the first output is drawn on demand.
      const before = Date.now();
      const middle = await page.evaluate(() => { const j = Math.floor(document.querySelectorAll('#cone-output option').length / 2) - 1; return window.gatesimView.selectCone(j).then(() => j); });
      const note = await page.$eval('#cone-note', (n) => n.textContent);
      drawn = `${await page.$eval('#cone-why', (n) => n.textContent)}; cone of output ${middle} ` +
        (note ? `not drawn (${note}), told in ${Date.now() - before} ms`
          : `(${await page.$$eval('.gate', (g) => g.length)} gates), drawn in ${Date.now() - before} ms`);
    }
    // The click's own work (settling, the values put on the drawing), and until the frame after it.
    const clicks = [], frames = [];
    for (let k = 0; k < 9; k++) {
      const [work, frame] = await page.evaluate((k) => new Promise((resolve) => {
        const t = performance.now();
        // Where no input is drawn (a cone too large to draw), the vector line of the click instead.
        const input = document.querySelector('[data-input]');
        if (input) input.dispatchEvent(new MouseEvent('click', { bubbles: true }));
        else window.gatesimView.setVector(String(k % 2));
        const done = performance.now() - t;
        requestAnimationFrame(() => resolve([done, performance.now() - t]));
      }), k);
      clicks.push(work);
      frames.push(frame);
    }
    clicks.sort((a, b) => a - b);
    frames.sort((a, b) => a - b);
    const gates = await page.evaluate(() => document.querySelectorAll('.gate').length);
    const name = file.split('/').pop() + (hash ? ' #' + hash : '');
    console.log(`| ${name} | ${bytes.length} | ${zlib.gzipSync(bytes).length} | ${gates} | ${drawn} | ${ready} ms | ${clicks[4].toFixed(1)} ms, ${frames[4].toFixed(1)} ms |`);
    await page.close();
  }
  await browser.close();
})();
