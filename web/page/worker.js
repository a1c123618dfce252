// The calculation in a Web Worker, so that typing never waits for it. It
// loads the WebAssembly module and answers the page's messages; a curve is
// computed in slices, reporting progress, and dropped when a newer entry
// arrives. The fields are checked, and the sizes of the curve chosen, by
// the module, as every front end's are.
/* global importScripts, createCalculator */
importScripts('allele_calculator.js');

const ready = createCalculator();
const SLICE_MS = 8;  // computing time between two looks at the queue
let latestEntry = 0;

// Lets queued messages (a newer entry) in; a message channel, unlike a
// timer, adds no delay of its own.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()();
const pause = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });

async function entry(message) {
  const calculator = await ready;
  const { id } = message;
  const fields = {
    alpha: message.alpha, model: message.model, alleles: message.alleles, loci: message.loci,
  };
  const search = calculator.searchEntry({
    ...fields, confidence: message.confidence, limit: message.limit,
  });
  const { rows } = search;
  postMessage({
    id, kind: 'results', errors: search.errors, rows, limit: search.limit, loci: search.loci,
  });
  const chosen = Object.keys(rows);
  if (chosen.length === 0) return;

  const planned = message.planned.trim() === '' ? { errors: {}, rows: {} }
    : calculator.reverseEntry({ ...fields, n: message.planned });
  postMessage({
    id, kind: 'reverse', error: planned.errors['sample-size'], entryError: planned.errors.entry,
    rows: planned.rows,
  });

  const largest = Math.max(...chosen.map((key) => rows[key].sampleSize));
  const sizes = calculator.curveSampleSizes(largest);
  const total = sizes.length * chosen.length;
  const points = [];
  let sliceStart = performance.now();
  for (const key of chosen) {
    // Rising sizes share their work along the curve.
    const curve = new calculator.Curve(key, rows[key].alleleCount, search.alpha, search.loci);
    try {
      for (const n of sizes) {
        const value = curve.row(n);
        // A size the calculation could not settle exactly is left out.
        if (value.error === undefined) points.push({ model: key, n, confidence: value.confidence });
        if (performance.now() - sliceStart >= SLICE_MS) {
          postMessage({ id, kind: 'progress', done: points.length, total });
          await pause();
          if (latestEntry !== id) return;  // a newer entry replaces this curve
          sliceStart = performance.now();
        }
      }
    } finally {
      curve.delete();
    }
  }
  const required = chosen.map((key) => ({ model: key, n: rows[key].sampleSize, confidence: search.confidence }));
  const labels = Object.fromEntries(chosen.map((key) => [key, key === 'alleles' ? `${rows[key].alleleCount} alleles` : key]));
  postMessage({ id, kind: 'curve', points, required, labels });
}

async function table(message) {
  const calculator = await ready;
  const answer = calculator.tableEntry({ alphas: message.alphas, confidences: message.confidences });
  postMessage({
    id: message.id, kind: 'table', rows: answer.rows, csv: answer.csv, errors: answer.errors,
  });
}

onmessage = (event) => {
  const message = event.data;
  if (message.kind === 'entry') {
    latestEntry = message.id;
    entry(message);
  } else if (message.kind === 'table') {
    table(message);
  }
};
