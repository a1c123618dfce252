// Times the page: the WebAssembly calculation per entry under node (the
// same 108 usual entries as the native benchmark's usual_grid), the first
// results after the page starts loading, the curve after the results, and
// each update after a keystroke in headless Chromium. Each timing checks its result. Run by
// scripts/web-bench.sh after scripts/web.sh build.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { spawn } from 'node:child_process';
import { chromium } from '@playwright/test';

const site = resolve(process.env.ALLELE_SITE ?? '../build-web/site');
const require = createRequire(import.meta.url);
const folder = resolve(process.env.ALLELE_MODULE ?? '../build-web/cmake/web');
const calculator = await require(`${folder}/allele_calculator.js`)({
  wasmBinary: readFileSync(`${folder}/allele_calculator.wasm`),
});
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// 1. The calculation in WebAssembly, per entry.
const alphas = [0.5, 0.3, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001];
const confidences = [0.5, 0.75, 0.9, 0.95, 0.99, 0.999];
const runs = [];
for (let run = 0; run < 7; run += 1) {
  const start = performance.now();
  let repeats = 0;
  let checked = 0;
  while (performance.now() - start < 300) {
    for (const model of ['uniform', 'biallelic']) {
      for (const alpha of alphas) {
        for (const confidence of confidences) {
          const row = calculator.searchEntry({ alpha, confidence, model }).rows[model];
          if (model === 'uniform' && alpha === 0.05 && confidence === 0.95) checked = row.sampleSize;
        }
      }
    }
    repeats += 1;
  }
  if (checked !== 117) throw new Error(`wrong sample size ${checked}`);
  runs.push(((performance.now() - start) * 1000) / (repeats * 108));
}
console.log(`WebAssembly per entry (usual grid, median of 7): ${median(runs).toFixed(2)} us`);

// 2. and 3. The page in headless Chromium.
const port = 8124;
const server = spawn('node', ['serve.mjs', site, String(port)], { cwd: resolve('.'), stdio: 'ignore' });
await new Promise((r) => setTimeout(r, 500));
const browser = await chromium.launch({
  executablePath: process.env.ALLELE_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  // A fresh load: a new browser context each time, so that nothing is
  // cached (neither the files nor the compiled module).
  const fresh = async () => (await browser.newContext()).newPage();
  const loads = [];
  const stages = {};
  for (let run = 0; run < 7; run += 1) {
    const page = await fresh();
    await page.goto(`http://127.0.0.1:${port}/?alpha=0.05&confidence=0.95&model=both`, { waitUntil: 'commit' });
    // Milliseconds since the navigation started when the first result appears.
    const shown = await page.evaluate(() => new Promise((done) => {
      const target = () => document.querySelector('[data-testid="sample-size-uniform"]');
      const check = () => {
        if (target() && target().textContent === '117') { done(performance.now()); return true; }
        return false;
      };
      if (check()) return;
      new MutationObserver(() => check()).observe(document, { subtree: true, childList: true, characterData: true });
    }));
    loads.push(shown);
    // Where the time went: the page's own marks, and when the module's
    // file had arrived.
    await page.waitForSelector('#curve-svg');
    const marks = await page.evaluate(() => [
      ...performance.getEntriesByType('mark').map((mark) => [mark.name, mark.startTime]),
      ...performance.getEntriesByType('resource').filter((entry) => entry.name.endsWith('.wasm'))
        .map((entry) => ['module file arrived', entry.responseEnd]),
    ]);
    for (const [name, time] of marks) (stages[name] ??= []).push(time);
    await page.context().close();
  }
  console.log(`first results after the page starts loading (median of 7): ${median(loads).toFixed(0)} ms, slowest ${Math.max(...loads).toFixed(0)} ms`);
  for (const [name, times] of Object.entries(stages).sort((a, b) => median(a[1]) - median(b[1]))) {
    console.log(`  ${name}: ${median(times).toFixed(0)} ms after the navigation (median)`);
  }

  // The curve: from the results shown to the curve drawn, both models, for
  // alpha from 1e-2 to 1e-5 and confidences from 1e-8 to 0.999 (median of
  // 3 each): on a fresh load of the page, where the first curve is computed
  // while the browser still compiles the page's code, and for an entry
  // typed on a loaded page.
  const curveTimes = [];
  for (const alpha of ['0.01', '0.001', '0.0001', '0.00001']) {
    for (const confidence of ['0.00000001', '0.5', '0.95', '0.999']) {
      const runs = [];
      for (let run = 0; run < 3; run += 1) {
        const curvePage = await fresh();
        await curvePage.goto(`http://127.0.0.1:${port}/?alpha=${alpha}&confidence=${confidence}&model=both`, { waitUntil: 'commit' });
        const elapsed = await curvePage.evaluate(() => new Promise((done) => {
          let shown = null;
          const check = () => {
            const cell = document.querySelector('[data-testid="sample-size-uniform"]');
            if (shown === null && cell && /\d/.test(cell.textContent)) shown = performance.now();
            if (shown !== null && document.getElementById('curve-svg')) {
              done(performance.now() - shown);
              return true;
            }
            return false;
          };
          if (check()) return;
          const observer = new MutationObserver(() => { if (check()) observer.disconnect(); });
          observer.observe(document, { subtree: true, childList: true, characterData: true });
        }));
        runs.push(elapsed);
        await curvePage.context().close();
      }
      curveTimes.push({ alpha, confidence, ms: median(runs) });
    }
  }
  // The same on a page already loaded: the entry typed, then the time from
  // its results to its curve.
  const loaded = await browser.newPage();
  await loaded.goto(`http://127.0.0.1:${port}/?alpha=0.05&confidence=0.95&model=both`);
  await loaded.waitForSelector('#curve-svg');
  const updateTimes = [];
  for (const alpha of ['0.01', '0.001', '0.0001', '0.00001']) {
    for (const confidence of ['0.00000001', '0.5', '0.95', '0.999']) {
      const runs = [];
      for (let run = 0; run < 3; run += 1) {
        // Another entry first, so that each timed one starts afresh.
        await loaded.fill('#alpha', 'x');
        await loaded.waitForFunction(() => document.querySelector('[data-testid="sample-size-uniform"]').textContent === '');
        await loaded.fill('#confidence', confidence);
        runs.push(await loaded.evaluate((text) => new Promise((done) => {
          const before = document.getElementById('curve-svg');
          let shown = null;
          const observer = new MutationObserver(() => {
            const cell = document.querySelector('[data-testid="sample-size-uniform"]');
            if (shown === null && /\d/.test(cell.textContent)) shown = performance.now();
            const svg = document.getElementById('curve-svg');
            if (shown !== null && svg && svg !== before) { observer.disconnect(); done(performance.now() - shown); }
          });
          observer.observe(document, { subtree: true, childList: true, characterData: true });
          const input = document.getElementById('alpha');
          input.value = text;
          input.dispatchEvent(new Event('input'));
        }), alpha));
      }
      updateTimes.push({ alpha, confidence, ms: median(runs) });
    }
  }
  await loaded.close();
  for (const t of updateTimes) console.log(`curve drawn after the results of an entry typed, alpha ${t.alpha}, confidence ${t.confidence}: ${t.ms.toFixed(0)} ms (median of 3)`);
  console.log(`curve drawn after the results of an entry typed: slowest median ${Math.max(...updateTimes.map((t) => t.ms)).toFixed(0)} ms`);
  for (const t of curveTimes) console.log(`curve drawn after the results, alpha ${t.alpha}, confidence ${t.confidence}: ${t.ms.toFixed(0)} ms (median of 3)`);
  console.log(`curve drawn after the results: slowest median ${Math.max(...curveTimes.map((t) => t.ms)).toFixed(0)} ms`);

  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${port}/?alpha=0.5&confidence=0.5&model=both`);
  await page.getByTestId('sample-size-uniform').filter({ hasText: /\d/ }).waitFor();
  const updates = [];
  for (const alpha of ['0.001', '0.002', '0.01', '0.05', '0.1', '0.5']) {
    for (const confidence of ['0.5', '0.9', '0.95', '0.99', '0.999']) {
      // As the page shows it, digits grouped.
      const expected = calculator.searchEntry({ alpha, confidence, model: 'uniform' }).rows.uniform
        .sampleSize.toLocaleString('en-US');
      // Clear the result with an entry that is not a number, then set the
      // confidence, so that only the alpha typed below can fill the cell.
      await page.fill('#alpha', 'x');
      await page.waitForFunction(() => document.querySelector('[data-testid="sample-size-uniform"]').textContent === '');
      await page.fill('#confidence', confidence);
      // The time from the keystroke that completes alpha to its result.
      const elapsed = await page.evaluate(([text, want]) => new Promise((done) => {
        const input = document.getElementById('alpha');
        const cell = document.querySelector('[data-testid="sample-size-uniform"]');
        const start = performance.now();
        const observer = new MutationObserver(() => {
          if (cell.textContent === want) { observer.disconnect(); done(performance.now() - start); }
        });
        observer.observe(cell, { subtree: true, childList: true, characterData: true });
        input.value = text;
        input.dispatchEvent(new Event('input'));
      }), [alpha, expected]);
      updates.push(elapsed);
    }
  }
  console.log(`update after a keystroke, 30 usual entries: median ${median(updates).toFixed(1)} ms, slowest ${Math.max(...updates).toFixed(1)} ms`);
} finally {
  await browser.close();
  server.kill();
}
