// The page: reads the fields, shows the results, the reverse question, the
// plot and the table. Values from the fields and the address bar are only
// ever shown as text (textContent), never inserted as HTML.
// Every limit, default, name, colour and message is the query layer's, as
// the WebAssembly module gives them (the constants are bundled in by
// scripts/web.sh). How the page loads, and why the calculation of one
// entry runs here rather than in the worker: docs/page.md.
import constants from 'allele-constants';
import createCalculator from 'allele-calculator';

performance.mark('allele:main-start');
// The plotting library, run once the first results are shown: before, it
// would hold the page's one thread while the module is being compiled.
let plottingStarted = null;
const plotting = new Promise((resolve) => { plottingStarted = resolve; })
  .then(() => import('./plotting.js'));
plotting.then(() => performance.mark('allele:plotting-loaded'), () => {});
const { module } = window.alleleStart;

const $ = (id) => document.getElementById(id);
const testCell = (name) => document.querySelector(`[data-testid="${name}"]`);
const fields = {
  alpha: $('alpha'), confidence: $('confidence'), alleles: $('alleles'), loci: $('loci'),
  limit: $('limit'), planned: $('planned'), inbreeding: $('inbreeding'), selfing: $('selfing'),
  ploidy: $('ploidy'), profile: $('profile'),
};
// The address bar's names for the fields, and what an absent one means.
const ADDRESS = {
  alpha: 'alpha', confidence: 'confidence', alleles: 'alleles', loci: 'loci', limit: 'limit',
  planned: 'n', inbreeding: 'inbreeding', selfing: 'selfing', ploidy: 'ploidy',
};
const DEFAULTS = {
  alpha: '0.05', confidence: '0.95', model: 'both', alleles: '', loci: '1',
  limit: String(constants.defaultLimit), planned: '', inbreeding: '', selfing: '', ploidy: '2',
  profile: '',
};
// A profile goes into the address only as a short list of one locus
// (counts= or frequencies=); a panel's CSV stays on the page.
const ADDRESS_PROFILE_LENGTH = 200;
const LARGEST_LIMIT = constants.maxLimit;
// The rows' names on the page, and the labels of the fields a table's
// message may be about.
const ROW_NAMES = {
  uniform: 'uniform', biallelic: 'biallelic', alleles: 'chosen count', profile: 'known frequencies',
};
const FIELD_LABELS = {
  alleles: 'Number of alleles per locus', loci: 'Independent loci', limit: 'Largest N searched',
  model: 'Marker model', inbreeding: 'Inbreeding coefficient F', selfing: 'Selfing rate s',
  ploidy: 'Ploidy', profile: 'Known allele frequencies', counts: 'Known allele frequencies',
  frequencies: 'Known allele frequencies',
};
// Whole numbers on screen with their digits grouped (the fields, the
// address and the downloads keep them plain).
const groupedFormat = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
const grouped = (n) => groupedFormat.format(n);
const SLICE_MS = 8;  // computing time between two looks at the page's events

let calculator = null;
let nextId = 0;
let currentTable = 0;
let curveRun = 0;
let lastCurve = null;
let lastCsv = null;
let searchedLimit = null;  // the limit of the results shown

function chosenModel() {
  return document.querySelector('input[name="model"]:checked').value;
}

// "random", "inbreeding" or "selfing": which of the two fields applies.
function chosenMating() {
  return document.querySelector('input[name="mating"]:checked').value;
}

// "counts" or "frequencies": what a one-locus list holds.
function chosenProfileKind() {
  return document.querySelector('input[name="profile-kind"]:checked').value;
}

// Known frequencies were given: they replace the model and the loci.
function profileGiven() {
  return fields.profile.value.trim() !== '';
}

// A profile short enough for the address: one line, no header.
function addressProfile() {
  const text = fields.profile.value.trim();
  if (text === '' || text.includes('\n') || text.startsWith('locus')
    || text.length > ADDRESS_PROFILE_LENGTH) {
    return null;
  }
  return text;
}

// A mating system other than random mating of diploids: the sizes shown
// on the plot and asked in the reverse question count individuals.
function matingSet() {
  const ploidy = fields.ploidy.value.trim();
  return chosenMating() !== 'random' || (ploidy !== '' && ploidy !== '2');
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
  const mating = chosenMating();
  for (const name of ['alleles', 'loci', 'limit', 'planned', 'inbreeding', 'selfing', 'ploidy']) {
    // Only the chosen one of F and s.
    if ((name === 'inbreeding' || name === 'selfing') && name !== mating) continue;
    if (fields[name].value !== '') query.set(ADDRESS[name], fields[name].value);
  }
  const profile = addressProfile();
  if (profile !== null) query.set(chosenProfileKind(), profile);
  history.replaceState(null, '', `${location.pathname}?${query}`);
}

function fillFromAddress() {
  const query = new URLSearchParams(location.search);
  for (const [name, input] of Object.entries(fields)) {
    if (name === 'profile') continue;
    input.value = query.get(ADDRESS[name]) ?? DEFAULTS[name];
  }
  // Known frequencies from the address: counts= or frequencies=; with them
  // an absent alpha is no threshold.
  const kind = query.has('frequencies') ? 'frequencies' : 'counts';
  fields.profile.value = query.get(kind) ?? DEFAULTS.profile;
  if (query.has(kind) && !query.has('alpha')) fields.alpha.value = '';
  document.querySelector(`input[name="profile-kind"][value="${kind}"]`).checked = true;
  // The address may hold anything: a model that is not one of the choices
  // leaves the default checked.
  const model = query.get('model');
  const radios = [...document.querySelectorAll('input[name="model"]')];
  (radios.find((radio) => radio.value === model)
    ?? radios.find((radio) => radio.value === DEFAULTS.model)).checked = true;
  // A selfing rate in the address chooses it, else an inbreeding coefficient.
  const mating = query.has('selfing') ? 'selfing' : query.has('inbreeding') ? 'inbreeding' : 'random';
  document.querySelector(`input[name="mating"][value="${mating}"]`).checked = true;
}

// The fields every question shares.
function entryFields() {
  return {
    alpha: fields.alpha.value, model: chosenModel(), alleles: fields.alleles.value,
    loci: fields.loci.value, ...profileFields(), ...matingFields(),
  };
}

function profileFields() {
  return { profile: fields.profile.value, profileKind: chosenProfileKind() };
}

function matingFields() {
  return {
    mating: chosenMating(), inbreeding: fields.inbreeding.value, selfing: fields.selfing.value,
    ploidy: fields.ploidy.value,
  };
}

// The rows an entry describes: those the calculation answered, or, when a
// field is bad, those the entry asks for (a chosen number of alleles
// replaces the models). The results and the reverse question show the same.
function rowKeys(search) {
  const answered = Object.keys(search.rows);
  if (answered.length > 0) return answered;
  if (profileGiven()) return ['profile'];
  if (fields.alleles.value.trim() !== '') return ['alleles'];
  const model = chosenModel();
  return model === 'both' ? ['uniform', 'biallelic'] : [model];
}

function showRows(selector, keys, rows, cells) {
  for (const row of document.querySelectorAll(`${selector} tbody tr`)) {
    row.hidden = !keys.includes(row.dataset.model);
    cells(row.dataset.model, rows[row.dataset.model]);
  }
}

function showResults(search, keys) {
  for (const name of ['alpha', 'confidence', 'alleles', 'loci', 'limit', 'inbreeding', 'selfing',
    'ploidy']) {
    showError(name, search.errors[name]);
  }
  showError('profile', search.errors.profile ?? search.errors.counts ?? search.errors.frequencies);
  // An entry the calculation could not settle exactly gets no number.
  $('entry-error').textContent = search.errors.entry ?? '';
  // An answer at the limit whose confidence is not reached there: the
  // true need is larger.
  let short = false;
  showRows('#results', keys, search.rows, (model, values) => {
    testCell(`allele-count-${model}`).textContent = values ? grouped(values.alleleCount) : '';
    testCell(`sample-size-${model}`).textContent = values ? grouped(values.sampleSize) : '';
    testCell(`sample-size-hwe-${model}`).textContent = values ? grouped(values.hweSampleSize) : '';
    testCell(`individuals-${model}`).textContent = values
      ? `${grouped(values.individuals)}${values.individualsReached ? '' : '*'}` : '';
    short = short || Boolean(values && (!values.levelReached || !values.individualsReached));
  });
  $('mating-note').textContent = search.mating === undefined ? ''
    : `Individuals: ${search.mating.description}.`;
  searchedLimit = search.limit ?? null;
  $('limit-value').textContent = search.limit === undefined ? '' : grouped(search.limit);
  $('limit-note').hidden = !short;
  $('search-further').hidden = !(short && search.limit < LARGEST_LIMIT);
  $('search-further').textContent =
    `Search up to ${grouped(Math.min(10 * (search.limit ?? 0), LARGEST_LIMIT))}`;
  const loci = search.loci ?? 1;
  $('loci-value').textContent = grouped(loci);
  $('loci-note').hidden = loci === 1;
  const known = search.rows.profile;
  $('profile-note').hidden = known === undefined;
  if (known !== undefined) {
    $('profile-alleles').textContent = grouped(known.alleleCount);
    $('profile-threshold').textContent = search.alpha > 0
      ? ` (those of frequency at least ${search.alpha})` : '';
    $('profile-loci').textContent = loci === 1 ? 'one locus' : `${grouped(loci)} loci`;
  }
}

// The reverse question's answer for the same entry; a planned size left
// blank asks nothing. Its field's message shows whatever the other fields.
function showReverse(reverse, keys) {
  const errors = reverse?.errors ?? {};
  showError('planned', errors['sample-size'] ?? errors.individuals ?? errors.entry);
  showRows('#reverse', keys, reverse?.rows ?? {}, (model, values) => {
    testCell(`miss-probability-${model}`).textContent = values ? String(values.missProbability) : '';
    testCell(`reverse-confidence-${model}`).textContent = values ? String(values.confidence) : '';
  });
}

// Lets the page's events in between two slices of a curve; a message
// channel, unlike a timer, adds no delay of its own.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()();
const pause = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });

// The curve of each answered row, computed in slices so that typing never
// waits for it, and dropped when a newer entry starts another.
async function computeCurve(search) {
  const run = ++curveRun;
  const { rows } = search;
  const keys = Object.keys(rows);
  if (keys.length === 0) {
    showCurve(null);
    return;
  }
  // With a mating system the plot counts individuals.
  const individuals = search.mating.set;
  const required = (key) => (individuals ? rows[key].individuals : rows[key].sampleSize);
  const largest = Math.max(...keys.map(required));
  const sizes = calculator.curveSampleSizes(largest);
  const total = sizes.length * keys.length;
  const points = [];
  let sliceStart = performance.now();
  for (const key of keys) {
    // Rising sizes share their work along the curve.
    const { mating } = search;
    let curve;
    if (key === 'profile') {
      curve = new calculator.ProfileCurve({ ...search.entry, individuals });
    } else {
      curve = individuals
        ? new calculator.Curve(key, rows[key].alleleCount, search.alpha, search.loci,
          mating.ploidy, mating.fraction, mating.fromSelfing)
        : new calculator.Curve(key, rows[key].alleleCount, search.alpha, search.loci);
    }
    try {
      for (const n of sizes) {
        const value = curve.row(n);
        // A size the calculation could not settle exactly is left out.
        if (value.error === undefined) points.push({ model: key, n, confidence: value.confidence });
        if (performance.now() - sliceStart >= SLICE_MS) {
          showProgress(points.length, total);
          await pause();
          if (run !== curveRun) return;  // a newer entry replaces this curve
          sliceStart = performance.now();
        }
      }
    } finally {
      curve.delete();
    }
  }
  performance.mark('allele:curve-computed');
  const colours = {};
  const labels = {};
  for (const key of keys) {
    colours[key] = constants.colours[key];
    labels[key] = key === 'alleles' ? `${grouped(rows[key].alleleCount)} alleles`
      : key === 'profile' ? 'known frequencies' : key;
  }
  showCurve({
    points, colours, labels, level: search.confidence, limit: search.limit,
    axis: individuals ? { label: 'individuals', name: 'individuals' }
      : { label: 'sample size N', name: 'N' },
    required: keys.map((key) => ({
      model: key,
      n: required(key),
      reached: individuals ? rows[key].individualsReached : rows[key].levelReached,
    })),
  }, run);
}

function showProgress(done, total) {
  const bar = $('curve-progress');
  bar.hidden = false;
  bar.max = total;
  bar.value = done;
}

async function showCurve(curve, run = curveRun) {
  lastCurve = curve;
  const { drawCurve } = await plotting;
  if (run !== curveRun) return;  // a newer curve is on its way
  $('curve-progress').hidden = true;
  drawCurve($('plot'), curve, grouped);
  if (curve !== null) performance.mark('allele:curve-drawn');
  startWorker();
}

// A field changed: the address, the entry's answers and the table follow.
function compute() {
  updateAddress();
  // The model's choices do not apply to a chosen number of alleles, and
  // none of model, count and loci to known frequencies.
  const known = profileGiven();
  for (const radio of document.querySelectorAll('input[name="model"]')) {
    radio.disabled = known || fields.alleles.value.trim() !== '';
  }
  fields.alleles.disabled = known;
  fields.loci.disabled = known;
  // Only the chosen one of F and s is asked for.
  const mating = chosenMating();
  $('inbreeding-field').hidden = mating !== 'inbreeding';
  $('selfing-field').hidden = mating !== 'selfing';
  $('planned-label').textContent = matingSet() ? 'Planned number of individuals'
    : 'Planned sample size N';
  computeTable();
  computeEntry();
}

// The results, the reverse question and the curve of the entry, at once:
// one entry is quick to answer (docs/page.md).
function computeEntry() {
  if (calculator === null) return;  // the module's arrival computes
  const shared = entryFields();
  const search = calculator.searchEntry({
    ...shared, confidence: fields.confidence.value, limit: fields.limit.value,
  });
  search.entry = shared;  // the curve of known frequencies is made from the entry
  const reverse = fields.planned.value.trim() === '' ? null
    : calculator.reverseEntry({ ...shared, n: fields.planned.value, individuals: matingSet() });
  const keys = rowKeys(search);
  showResults(search, keys);
  showReverse(reverse, keys);
  performance.mark('allele:results-shown');
  plottingStarted();
  computeCurve(search);
}

// A result at the limit: search ten times as far, up to the largest limit.
$('search-further').addEventListener('click', () => {
  if (searchedLimit === null) return;
  fields.limit.value = String(Math.min(10 * searchedLimit, LARGEST_LIMIT));
  compute();
});

// The table: the alphas and confidences of its own fields, with the
// entry's other fields, computed by a worker. The worker starts once the
// first curve is drawn, so as not to slow the page's start (docs/page.md);
// it is handed the module the page compiled.
let worker = null;
let tableWaiting = false;

function startWorker() {
  if (worker !== null) return;
  worker = new Worker('worker.js');
  module.then((compiled) => worker.postMessage({ kind: 'module', module: compiled }),
    (error) => worker.postMessage({ kind: 'module', error: String(error) }));
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.kind === 'table' && message.id === currentTable) showTable(message);
  };
  if (tableWaiting) computeTable();
}

function computeTable() {
  currentTable = ++nextId;
  tableWaiting = worker === null;
  if (tableWaiting) return;
  worker.postMessage({
    id: currentTable, kind: 'table',
    entry: {
      alphas: $('table-alphas').value, confidences: $('table-confidences').value,
      model: chosenModel(), alleles: fields.alleles.value, loci: fields.loci.value,
      limit: fields.limit.value, ...profileFields(), ...matingFields(),
    },
  });
}

// The table's columns on the page; the download keeps the table tool's
// CSV, names and all.
const TABLE_COLUMNS = [
  ['Markers', (row) => ROW_NAMES[row.model]],
  ['Alleles', (row) => grouped(row.alleleCount)],
  ['alpha', (row) => String(row.alpha)],
  ['Confidence', (row) => String(row.confidence)],
  ['Loci', (row) => grouped(row.loci)],
  ['N', (row) => `${grouped(row.sampleSize)}${row.levelReached ? '' : '*'}`],
  ['N assuming H-W-E', (row) => grouped(row.hweSampleSize)],
  ['Individuals', (row) => `${grouped(row.individuals)}${row.individualsReached ? '' : '*'}`],
];

function showTable(message) {
  const { errors } = message;
  showError('table-alphas', errors.alpha);
  showError('table-confidences', errors.confidence);
  // A message about the entry's own fields: the table uses them too.
  $('table-error').textContent = Object.entries(errors)
    .filter(([field]) => field !== 'alpha' && field !== 'confidence')
    .map(([field, problem]) => (FIELD_LABELS[field] ? `${FIELD_LABELS[field]}: ${problem}` : problem))
    .join('\n');
  const grid = $('grid');
  grid.replaceChildren();
  lastCsv = message.csv ?? null;
  $('download-csv').disabled = lastCsv === null;
  const short = message.rows.filter((row) => !row.levelReached || !row.individualsReached);
  $('table-note').hidden = short.length === 0;
  if (short.length > 0) $('table-limit-value').textContent = grouped(message.limit);
  if (message.rows.length === 0) return;
  const head = document.createElement('thead');
  const headings = document.createElement('tr');
  for (const [name] of TABLE_COLUMNS) {
    const cell = document.createElement('th');
    cell.scope = 'col';
    cell.textContent = name;
    headings.append(cell);
  }
  head.append(headings);
  const body = document.createElement('tbody');
  for (const row of message.rows) {
    const line = document.createElement('tr');
    for (const [, value] of TABLE_COLUMNS) {
      const cell = document.createElement('td');
      cell.textContent = value(row);
      line.append(cell);
    }
    body.append(line);
  }
  grid.append(head, body);
}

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

for (const input of Object.values(fields)) {
  input.addEventListener('input', compute);
}
for (const radio of document.querySelectorAll(
  'input[name="model"], input[name="mating"], input[name="profile-kind"]',
)) {
  radio.addEventListener('change', compute);
}
// A loaded file is read here, into the profile's box, and never sent.
$('profile-file').addEventListener('change', () => {
  const [file] = $('profile-file').files;
  if (!file) return;
  file.text().then((text) => {
    fields.profile.value = text;
    compute();
  }, (error) => showError('profile', `the file could not be read: ${error}`));
});
$('table-alphas').addEventListener('input', computeTable);
$('table-confidences').addEventListener('input', computeTable);
window.addEventListener('resize', () => {
  if (lastCurve) plotting.then(({ drawCurve }) => drawCurve($('plot'), lastCurve, grouped));
});

// The table's confidences start as the query layer's defaults.
if ($('table-confidences').value === '') {
  $('table-confidences').value = constants.defaultConfidences.join(',');
}
fillFromAddress();
compute();

// The calculation of one entry, here: the module compiled once (the page's
// first script started it), instantiated for this page.
module.then((compiled) => createCalculator({
  instantiateWasm(imports, receive) {
    WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
    return {};
  },
})).then((loaded) => {
  calculator = loaded;
  performance.mark('allele:calculator-ready');
  computeEntry();
}, (error) => {
  $('entry-error').textContent = `The calculation could not be loaded: ${error}`;
  plottingStarted();
  startWorker();
});
