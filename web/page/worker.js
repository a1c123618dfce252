// The calculation in a Web Worker, so that typing never waits for it. It
// loads the WebAssembly module and answers the page's messages; a curve is
// computed in slices, reporting progress, and dropped when a newer entry
// arrives.
/* global importScripts, createCalculator */
importScripts('allele_calculator.js');

const ready = createCalculator();
const SEARCH_LIMIT = 100000;
const CURVE_POINTS = 200;  // intervals: 201 sample sizes from 0 to the end
const SLICE_MS = 8;        // computing time between two looks at the queue
let latestEntry = 0;

// One number from a field, as the table tool reads its lists.
function single(calculator, kind, field, text) {
  const parsed = calculator.parseList(kind, field, text);
  if (parsed.error !== undefined) return { error: parsed.error };
  if (parsed.values.length !== 1) return { error: `'${text}' holds more than one number` };
  return { value: parsed.values[0] };
}

function models(choice) {
  return choice === 'both' ? ['uniform', 'biallelic'] : [choice === 'biallelic' ? 'biallelic' : 'uniform'];
}

// Lets queued messages (a newer entry) in; a message channel, unlike a
// timer, adds no delay of its own.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()();
const pause = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });

async function entry(message) {
  const calculator = await ready;
  const { id } = message;
  const alpha = single(calculator, 'probabilities', 'alpha', message.alpha);
  const confidence = single(calculator, 'probabilities', 'confidence', message.confidence);
  const errors = { alpha: alpha.error, confidence: confidence.error };
  const planned = message.planned.trim() === ''
    ? {} : single(calculator, 'sample-sizes', 'n', message.planned);
  const chosen = models(message.model);
  if (alpha.error !== undefined || confidence.error !== undefined) {
    postMessage({ id, kind: 'results', errors, rows: {} });
    return;
  }
  const rows = {};
  for (const model of chosen) {
    rows[model] = calculator.searchRow(model, alpha.value, confidence.value, SEARCH_LIMIT);
  }
  postMessage({ id, kind: 'results', errors, rows });

  const reverse = {};
  if (planned.value !== undefined) {
    for (const model of chosen) reverse[model] = calculator.reverseRow(model, alpha.value, planned.value);
  }
  postMessage({ id, kind: 'reverse', error: planned.error, rows: reverse });

  // The curve: 0 to half again the largest required size, at least 10.
  const largest = Math.max(...chosen.map((model) => rows[model].sampleSize));
  const end = Math.max(10, Math.ceil(1.5 * largest));
  const sizes = [...new Set(Array.from({ length: CURVE_POINTS + 1 },
    (_, j) => Math.round((j * end) / CURVE_POINTS)))];
  const total = sizes.length * chosen.length;
  const points = [];
  let sliceStart = performance.now();
  for (const model of chosen) {
    // Rising sizes share their work along the curve.
    const curve = new calculator.Curve(model, alpha.value);
    try {
      for (const n of sizes) {
        const value = curve.row(n);
        points.push({ model, n, confidence: value.confidence });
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
  const required = chosen.map((model) => ({ model, n: rows[model].sampleSize, confidence: confidence.value }));
  postMessage({ id, kind: 'curve', points, required, end });
}

async function table(message) {
  const calculator = await ready;
  const answer = calculator.answer(message.alphas, message.confidences, '', 'both', 'csv', '');
  postMessage({ id: message.id, kind: 'table', csv: answer.text, field: answer.field, error: answer.error });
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
