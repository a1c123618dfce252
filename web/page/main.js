// The page: reads the fields, asks the worker, shows the results, the plot
// and the table. Values from the fields and the address bar are only ever
// shown as text (textContent), never inserted as HTML.
// The plotting library is the largest part of the page's code: it loads
// beside the first results instead of before them.
// Every limit, default, name and colour is the query layer's, as the
// WebAssembly module gives them (bundled in by scripts/web.sh).
import constants from 'allele-constants';

const plotting = import('@observablehq/plot');

const worker = window.alleleWorker ?? new Worker('worker.js');
const $ = (id) => document.getElementById(id);
const testCell = (name) => document.querySelector(`[data-testid="${name}"]`);
const fields = {
  alpha: $('alpha'), confidence: $('confidence'), alleles: $('alleles'), loci: $('loci'),
  limit: $('limit'), planned: $('planned'),
};
// The address bar's names for the fields, and what an absent one means.
const ADDRESS = { alpha: 'alpha', confidence: 'confidence', alleles: 'alleles', loci: 'loci', limit: 'limit', planned: 'n' };
const DEFAULTS = {
  alpha: '0.05', confidence: '0.95', model: 'both', alleles: '', loci: '1',
  limit: String(constants.defaultLimit), planned: '',
};
const LARGEST_LIMIT = constants.maxLimit;
const COLOURS = constants.colours;
let nextId = 0;
let currentEntry = 0;
let currentTable = 0;
let lastCurve = null;

function chosenModel() {
  return document.querySelector('input[name="model"]:checked').value;
}

// The rows the entry asks for: a chosen number of alleles replaces the
// models' counts.
function shownKeys() {
  if (fields.alleles.value.trim() !== '') return ['alleles'];
  const model = chosenModel();
  return model === 'both' ? ['uniform', 'biallelic'] : [model];
}

function showError(id, message) {
  const input = $(id);
  $(`${id}-error`).textContent = message ?? '';
  if (message) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
}

// The address bar follows the fields, so a copied link gives the same page.
// Optional fields left blank stay out of it.
function updateAddress() {
  const query = new URLSearchParams();
  query.set('alpha', fields.alpha.value);
  query.set('confidence', fields.confidence.value);
  query.set('model', chosenModel());
  for (const name of ['alleles', 'loci', 'limit', 'planned']) {
    if (fields[name].value !== '') query.set(ADDRESS[name], fields[name].value);
  }
  history.replaceState(null, '', `${location.pathname}?${query}`);
}

function fillFromAddress() {
  const query = new URLSearchParams(location.search);
  for (const [name, input] of Object.entries(fields)) {
    input.value = query.get(ADDRESS[name]) ?? DEFAULTS[name];
  }
  // The address may hold anything: a model that is not one of the choices
  // leaves the default checked.
  const model = query.get('model');
  const radios = [...document.querySelectorAll('input[name="model"]')];
  (radios.find((radio) => radio.value === model)
    ?? radios.find((radio) => radio.value === DEFAULTS.model)).checked = true;
}

function compute() {
  currentEntry = ++nextId;
  updateAddress();
  // The model's choices do not apply to a chosen number of alleles.
  for (const radio of document.querySelectorAll('input[name="model"]')) {
    radio.disabled = fields.alleles.value.trim() !== '';
  }
  worker.postMessage({
    id: currentEntry, kind: 'entry', alpha: fields.alpha.value,
    confidence: fields.confidence.value, model: chosenModel(), alleles: fields.alleles.value,
    loci: fields.loci.value, limit: fields.limit.value, planned: fields.planned.value,
  });
}

function computeTable() {
  currentTable = ++nextId;
  worker.postMessage({
    id: currentTable, kind: 'table', alphas: $('table-alphas').value,
    confidences: $('table-confidences').value,
  });
}

function showRows(selector, rows, cells) {
  const shown = shownKeys();
  for (const row of document.querySelectorAll(`${selector} tbody tr`)) {
    row.hidden = !shown.includes(row.dataset.model);
    cells(row.dataset.model, rows[row.dataset.model]);
  }
}

let searchedLimit = null;  // the limit of the results shown

function showResults(message) {
  for (const name of ['alpha', 'confidence', 'alleles', 'loci', 'limit']) {
    showError(name, message.errors[name]);
  }
  // An entry the calculation could not settle exactly gets no number.
  $('entry-error').textContent = message.errors.entry ?? '';
  let atLimit = false;
  showRows('#results', message.rows, (model, values) => {
    testCell(`allele-count-${model}`).textContent = values ? String(values.alleleCount) : '';
    testCell(`sample-size-${model}`).textContent = values ? String(values.sampleSize) : '';
    testCell(`sample-size-hwe-${model}`).textContent = values ? String(values.hweSampleSize) : '';
    atLimit = atLimit || Boolean(values && values.atLimit);
  });
  searchedLimit = message.limit ?? null;
  $('limit-value').textContent = String(message.limit);
  $('limit-note').hidden = !atLimit;
  $('search-further').hidden = !(atLimit && message.limit < LARGEST_LIMIT);
  $('search-further').textContent =
    `Search up to ${Math.min(10 * (message.limit ?? 0), LARGEST_LIMIT)}`;
  const loci = message.loci ?? 1;
  $('loci-value').textContent = String(loci);
  $('loci-note').hidden = loci === 1;
  if (Object.keys(message.rows).length === 0) drawCurve(null);
}

// A result at the limit: search ten times as far, up to the largest limit.
$('search-further').addEventListener('click', () => {
  if (searchedLimit === null) return;
  fields.limit.value = String(Math.min(10 * searchedLimit, LARGEST_LIMIT));
  compute();
});

function showReverse(message) {
  showError('planned', message.error ?? message.entryError);
  showRows('#reverse', message.rows, (model, values) => {
    testCell(`miss-probability-${model}`).textContent = values ? String(values.missProbability) : '';
    testCell(`reverse-confidence-${model}`).textContent = values ? String(values.confidence) : '';
  });
}

async function drawCurve(curve) {
  lastCurve = curve;
  const Plot = await plotting;
  if (curve !== lastCurve) return;  // a newer curve arrived meanwhile
  const target = $('plot');
  target.replaceChildren();
  $('curve-progress').hidden = true;
  if (curve === null) return;
  const width = Math.max(320, Math.min(target.clientWidth || 640, 900));
  const models = [...new Set(curve.points.map((p) => p.model))];
  const marks = [Plot.ruleY([0, 1], { stroke: '#ddd' })];
  const label = (model) => curve.labels[model] ?? model;
  for (const model of models) {
    const points = curve.points.filter((p) => p.model === model);
    marks.push(Plot.line(points, { x: 'n', y: 'confidence', stroke: COLOURS[model] }));
    marks.push(Plot.dot(points, {
      x: 'n', y: 'confidence', r: 1.5, fill: COLOURS[model], ariaDescription: `curve ${model}`,
    }));
  }
  marks.push(Plot.ruleY([curve.required[0].confidence], { strokeDasharray: '4,4', stroke: '#555' }));
  marks.push(Plot.dot(curve.required, {
    x: 'n', y: 'confidence', r: 6, symbol: 'diamond', stroke: 'black',
    fill: (d) => COLOURS[d.model], ariaDescription: 'required sample sizes',
    title: (d) => `${label(d.model)}: N = ${d.n}`,
  }));
  marks.push(Plot.tip(curve.points, Plot.pointerX({
    x: 'n', y: 'confidence',
    title: (d) => `${label(d.model)}\nN = ${d.n}\nconfidence = ${d.confidence}`,
  })));
  const svg = Plot.plot({
    width, height: Math.round(width * 0.55), marginLeft: 50,
    x: { label: 'sample size N', grid: true },
    y: { label: 'confidence reached', domain: [0, 1], grid: true },
    marks,
    ariaLabel: 'confidence reached against the sample size',
  });
  svg.setAttribute('id', 'curve-svg');
  target.append(svg);
  const legend = document.createElement('p');
  for (const model of models) {
    const key = document.createElement('span');
    key.style.color = COLOURS[model];
    key.textContent = `\u25cf ${label(model)}  `;
    legend.append(key);
  }
  target.append(legend);
}

function showProgress(message) {
  const bar = $('curve-progress');
  bar.hidden = false;
  bar.max = message.total;
  bar.value = message.done;
}

// The table's rows as the module gives them; the download is the table
// tool's CSV of the same rows.
const TABLE_COLUMNS = [
  ['model', (row) => row.model], ['alpha', (row) => String(row.alpha)],
  ['confidence', (row) => String(row.confidence)], ['allele_count', (row) => String(row.alleleCount)],
  ['sample_size', (row) => String(row.sampleSize)], ['sample_size_hwe', (row) => String(row.hweSampleSize)],
  ['at_limit', (row) => String(row.atLimit)], ['loci', (row) => String(row.loci)],
];

function showTable(message) {
  showError('table-alphas', message.errors.alpha);
  showError('table-confidences', message.errors.confidence);
  const grid = $('grid');
  grid.replaceChildren();
  lastCsv = message.csv ?? null;
  if (message.rows.length === 0) return;
  const head = document.createElement('tr');
  for (const [name] of TABLE_COLUMNS) {
    const cell = document.createElement('th');
    cell.textContent = name;
    head.append(cell);
  }
  grid.append(head);
  for (const row of message.rows) {
    const line = document.createElement('tr');
    for (const [, value] of TABLE_COLUMNS) {
      const cell = document.createElement('td');
      cell.textContent = value(row);
      line.append(cell);
    }
    grid.append(line);
  }
}
let lastCsv = null;

function download(name, blob) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function svgText() {
  const svg = document.getElementById('curve-svg');
  if (!svg) return null;
  const copy = svg.cloneNode(true);
  copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  return new XMLSerializer().serializeToString(copy);
}

$('download-svg').addEventListener('click', () => {
  const text = svgText();
  if (text) download('allele-sample-size-curve.svg', new Blob([text], { type: 'image/svg+xml' }));
});

$('download-png').addEventListener('click', () => {
  const text = svgText();
  if (!text) return;
  const svg = document.getElementById('curve-svg');
  const image = new Image();
  image.onload = () => {
    const canvas = document.createElement('canvas');
    canvas.width = svg.viewBox.baseVal.width || svg.clientWidth;
    canvas.height = svg.viewBox.baseVal.height || svg.clientHeight;
    const context = canvas.getContext('2d');
    context.fillStyle = 'white';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(image, 0, 0);
    canvas.toBlob((blob) => download('allele-sample-size-curve.png', blob), 'image/png');
  };
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`;
});

$('download-csv').addEventListener('click', () => {
  if (lastCsv) download('allele-sample-size.csv', new Blob([lastCsv], { type: 'text/csv' }));
});

worker.onmessage = (event) => {
  const message = event.data;
  if (message.kind === 'table') {
    if (message.id === currentTable) showTable(message);
    return;
  }
  if (message.id !== currentEntry) return;  // an answer to an older entry
  if (message.kind === 'results') showResults(message);
  else if (message.kind === 'reverse') showReverse(message);
  else if (message.kind === 'progress') showProgress(message);
  else if (message.kind === 'curve') drawCurve(message);
};

for (const input of Object.values(fields)) {
  input.addEventListener('input', compute);
}
for (const radio of document.querySelectorAll('input[name="model"]')) {
  radio.addEventListener('change', compute);
}
$('table-alphas').addEventListener('input', computeTable);
$('table-confidences').addEventListener('input', computeTable);
window.addEventListener('resize', () => { if (lastCurve) drawCurve(lastCurve); });

// The table's confidences start as the query layer's defaults.
if ($('table-confidences').value === '') {
  $('table-confidences').value = constants.defaultConfidences.join(',');
}
fillFromAddress();
compute();
computeTable();
