// The README's pictures of gatesim-view, taken in headless Chromium from pages gatesim-view wrote:
// node view_screenshots.js CHROMIUM OUT_FOLDER FA_PAGE MUX_PAGE
'use strict';
const path = require('path');
const puppeteer = require('puppeteer-core');

const [chromium, out, fullAdder, mux] = process.argv.slice(2);

async function picture(browser, page, file, prepare) {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 1280, height: 640 });
  await tab.goto('file://' + page);
  await tab.evaluate(() => window.gatesimView.ready);
  await prepare(tab);
  // Two frames, so that the last values are painted.
  await tab.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await tab.screenshot({ path: path.join(out, file) });
  await tab.close();
}

(async () => {
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
  await picture(browser, fullAdder, 'view-full-adder.png', async (tab) => {
    await tab.evaluate(() => window.gatesimView.setVector('110'));
    await tab.click('[data-net="0"][data-gate="0"]');
    await tab.waitForSelector('[data-net="1"][data-gate="0"]');
  });
  await picture(browser, mux, 'view-mux-unknown.png', async (tab) => {
    // sel unknown: the line gives a and b only; y's chain marked, as gatesim-check --explain gives it.
    await tab.evaluate(() => window.gatesimView.setVector('10'));
    await tab.click('[data-output="y"]');
    await tab.waitForSelector('#why .step');
  });
  await browser.close();
})();
